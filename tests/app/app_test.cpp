// The application state's selection: the visible list and the sidebar rows
// rebuilt by refilter, a cursor that follows its entry, selectKey through the
// filters, targets and prefFile. No window is needed: the App is driven
// directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"

namespace zemlo {
namespace {

// One entry to add: its key, its title, its added date (which sets the default order), its tags,
// whether it is read, and whether a paper is attached.
struct Seed {
    const char* key;
    const char* title;
    const char* added;
    std::vector<std::string> tags;
    bool read = false;
    bool paper = false;
};

// Adds entries with fixed keys and added dates, so the default order (newest
// first) is the reverse of the order given here.
void fill(App& app, const std::vector<Seed>& seeds) {
    for (const Seed& s : seeds) {
        Entry e;
        e.key = s.key;
        e.set("title", s.title);
        e.added = s.added;
        e.tags = s.tags;
        e.read = s.read;
        const std::string key = app.shelf.add(std::move(e));
        // The tests name entries by these keys, so add must keep the key it is given.
        ASSERT_EQ(key, s.key);
        if (s.paper) {
            // The fixture requires attach to give a non-empty result for the one-line PDF.
            ASSERT_FALSE(app.shelf.attach(key, "paper.pdf", "%PDF-1.4 x").empty());
        }
    }
}

std::vector<std::string> visibleKeys(const App& app) {
    std::vector<std::string> keys;
    // visible holds positions into shelf.entries, not keys, so each one is looked up.
    for (std::size_t pos : app.visible) keys.push_back(app.shelf.entries[pos].key);
    return keys;
}

struct Row {
    int kind;
    std::string label;
    int count;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const App& app) {
    std::vector<Row> out;
    // Only kind, label and count are compared, so other SideRow fields do not affect these tests.
    for (const SideRow& r : app.sideRows) out.push_back({r.kind, r.label, r.count});
    return out;
}

// gtest uses this to print a Row as kind:label:count in failure messages.
void PrintTo(const Row& r, std::ostream* os) { *os << r.kind << ":" << r.label << ":" << r.count; }

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unread entries are beta and gamma, and the entries with no paper are beta and delta.
        // "ml" is on two entries and "ai" on one. Newest first, the list is delta, gamma, beta,
        // alpha.
        fill(app, {{"alpha", "Deep graphs", "2020-01-01", {"ml"}, true, true},
                   {"beta", "Shallow waters", "2020-01-02", {}, false, false},
                   {"gamma", "Deep seas", "2020-01-03", {"ml", "ai"}, false, true},
                   {"delta", "Graph theory", "2020-01-04", {}, true, false}});
        app.refilter();
    }
    App app;
};

TEST(AppRefilter, EmptyShelfHasOnlyTheThreeFixedRows) {
    App app;
    app.refilter();
    EXPECT_TRUE(app.visible.empty());
    EXPECT_EQ(app.cursor, 0u);
    EXPECT_EQ(app.currentKey(), "");
    EXPECT_EQ(rows(app), (std::vector<Row>{{SideRow::EverythingRow, "everything", 0},
                                            {SideRow::UnreadRow, "unread", 0},
                                            {SideRow::NoPaperRow, "no paper", 0}}));
}

TEST_F(AppTest, SidebarCountsAndSectionsWithTagsOnly) {
    // Tags come in alphabetical order, ai before ml, even though gamma lists ml first. Heading
    // rows count 0, and with no collections there is no collections heading.
    EXPECT_EQ(rows(app), (std::vector<Row>{{SideRow::EverythingRow, "everything", 4},
                                            {SideRow::UnreadRow, "unread", 2},
                                            {SideRow::NoPaperRow, "no paper", 2},
                                            {SideRow::HeadingRow, "tags", 0},
                                            {SideRow::TagRow, "ai", 1},
                                            {SideRow::TagRow, "ml", 2}}));
}

TEST_F(AppTest, SidebarListsCollectionsBeforeTagsAndIsRebuiltNotAppended) {
    // Collections keep the order they were made in, so thesis comes before later. Calling refilter
    // twice shows the rows are rebuilt and not added to the old ones.
    app.shelf.addToCollection("thesis", "beta");
    app.shelf.addToCollection("thesis", "gamma");
    app.shelf.addToCollection("later", "delta");
    app.refilter();
    app.refilter();
    EXPECT_EQ(rows(app), (std::vector<Row>{{SideRow::EverythingRow, "everything", 4},
                                            {SideRow::UnreadRow, "unread", 2},
                                            {SideRow::NoPaperRow, "no paper", 2},
                                            {SideRow::HeadingRow, "collections", 0},
                                            {SideRow::CollectionRow, "thesis", 2},
                                            {SideRow::CollectionRow, "later", 1},
                                            {SideRow::HeadingRow, "tags", 0},
                                            {SideRow::TagRow, "ai", 1},
                                            {SideRow::TagRow, "ml", 2}}));
}

TEST_F(AppTest, VisibleFollowsSearchQueryAndOrder) {
    EXPECT_EQ(visibleKeys(app), (std::vector<std::string>{"delta", "gamma", "beta", "alpha"}));
    // "deep" matches the titles "Deep graphs" and "Deep seas" regardless of case, and refilter
    // copies the search text into query.text.
    app.search = "deep";
    app.refilter();
    EXPECT_EQ(app.query.text, "deep");
    EXPECT_EQ(visibleKeys(app), (std::vector<std::string>{"gamma", "alpha"}));
    // alpha is read, so only gamma is left.
    app.query.unreadOnly = true;
    app.refilter();
    EXPECT_EQ(visibleKeys(app), (std::vector<std::string>{"gamma"}));
    app.search.clear();
    app.query.unreadOnly = false;
    // With reverse off the list runs oldest first.
    app.reverse = false;
    app.refilter();
    EXPECT_EQ(visibleKeys(app), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
}

TEST_F(AppTest, CursorStaysOnItsEntryWhileItRemainsVisible) {
    app.cursor = 2;  // beta
    ASSERT_EQ(app.currentKey(), "beta");
    // Of the four titles only "Graph theory" has no "s", and beta moves up one row when delta,
    // which stood above it, drops out.
    app.search = "s";  // drops delta only: gamma, beta, alpha
    app.refilter();
    EXPECT_EQ(app.cursor, 1u);
    EXPECT_EQ(app.currentKey(), "beta");

    app.reverse = false;  // alpha, beta, gamma
    app.sort = Sort::Title;  // Deep graphs, Deep seas, Shallow waters
    app.refilter();
    EXPECT_EQ(app.cursor, 2u);
    EXPECT_EQ(app.currentKey(), "beta");

    app.search = "deep";  // beta drops out: row 0
    app.refilter();
    // With its entry gone the cursor falls back to the first row.
    EXPECT_EQ(app.cursor, 0u);
    EXPECT_EQ(app.currentKey(), "alpha");
}

TEST_F(AppTest, AfterEraseCursorMovesToTheEntryThatFollowedInShelfOrder) {
    // The list is newest first; gamma stands at shelf position 2, delta at 3.
    app.cursor = 1;
    ASSERT_EQ(app.currentKey(), "gamma");
    app.shelf.erase("gamma");
    app.refilter();
    EXPECT_EQ(app.currentKey(), "delta");
    EXPECT_EQ(app.cursor, 0u);

    // Erasing the last entry of the shelf leaves a position past the end.
    app.cursor = 0;
    // Nothing follows delta in the shelf, and the cursor stays at row 0, now beta.
    app.shelf.erase("delta");
    app.refilter();
    EXPECT_EQ(app.cursor, 0u);
    EXPECT_EQ(visibleKeys(app), (std::vector<std::string>{"beta", "alpha"}));
}

TEST_F(AppTest, CursorPastTheListHasNoCurrentEntry) {
    // There are four rows, 0 to 3, so 4 is past the end; refilter brings the cursor back to 0.
    app.cursor = 4;
    EXPECT_EQ(app.currentKey(), "");
    EXPECT_TRUE(app.targets().empty());
    app.refilter();
    EXPECT_EQ(app.cursor, 0u);
}

TEST_F(AppTest, SelectKeyOnAVisibleRowKeepsTheFilters) {
    app.search = "deep";
    app.refilter();
    // alpha is row 1 of the filtered list gamma, alpha, so the cursor moves without changing the
    // filters.
    app.selectKey("alpha");
    EXPECT_EQ(app.currentKey(), "alpha");
    EXPECT_EQ(app.cursor, 1u);
    EXPECT_EQ(app.search, "deep");
}

TEST_F(AppTest, SelectKeyOnAHiddenEntryClearsEveryFilterButKeepsTheOrder) {
    app.search = "deep";
    app.searchCaret = 4;
    app.query.unreadOnly = true;
    app.query.tags = {"ml"};
    app.query.collection = "";
    app.sort = Sort::Title;
    app.reverse = false;
    app.refilter();
    ASSERT_EQ(visibleKeys(app), (std::vector<std::string>{"gamma"}));

    // delta is hidden by the search, the unread filter and the tag, so all of them are cleared,
    // but the title order and its direction stay.
    app.selectKey("delta");
    EXPECT_EQ(app.currentKey(), "delta");
    EXPECT_EQ(app.search, "");
    EXPECT_EQ(app.searchCaret, 0u);
    EXPECT_EQ(app.query.text, "");
    EXPECT_FALSE(app.query.unreadOnly);
    EXPECT_TRUE(app.query.tags.empty());
    EXPECT_EQ(app.sort, Sort::Title);
    EXPECT_FALSE(app.reverse);
    // By title: Deep graphs, Deep seas, Graph theory, Shallow waters.
    EXPECT_EQ(visibleKeys(app), (std::vector<std::string>{"alpha", "gamma", "delta", "beta"}));
    // delta is third by title, so the cursor is on row 2.
    EXPECT_EQ(app.cursor, 2u);
}

TEST_F(AppTest, SelectKeyOnAMissingKeyChangesNothing) {
    app.search = "deep";
    app.query.unreadOnly = true;
    app.refilter();
    // An unknown key leaves the filters, the list and the cursor as they were.
    app.selectKey("nosuch");
    EXPECT_EQ(app.search, "deep");
    EXPECT_TRUE(app.query.unreadOnly);
    EXPECT_EQ(visibleKeys(app), (std::vector<std::string>{"gamma"}));
    EXPECT_EQ(app.currentKey(), "gamma");
}

TEST_F(AppTest, TargetsAreTheMarksInOrderElseTheCurrentEntry) {
    // With no marks, the only target is the entry under the cursor: row 0, delta.
    EXPECT_EQ(app.targets(), (std::vector<std::string>{"delta"}));
    app.marks = {"beta", "alpha"};
    // Marks come out in the order they were set, not in list order, and they take precedence over
    // the cursor's entry.
    app.cursor = 1;  // gamma, not marked
    EXPECT_EQ(app.targets(), (std::vector<std::string>{"beta", "alpha"}));

    // Marks hidden by the filter are still targets.
    app.search = "graph";
    app.refilter();
    EXPECT_EQ(app.targets(), (std::vector<std::string>{"beta", "alpha"}));

    app.marks.clear();
    app.search = "nothing matches this";
    app.refilter();
    EXPECT_TRUE(app.visible.empty());
    EXPECT_TRUE(app.targets().empty());
}

TEST_F(AppTest, RefilterScrollsTheCursorRowIntoView) {
    // Room for exactly two rows below the bars.
    app.menuH = 10;
    app.searchH = 10;
    app.headerH = 10;
    app.statusH = 10;
    app.rowH = 50;
    app.pixelH = 140;
    app.selectKey("alpha");  // the last of four rows
    EXPECT_EQ(app.cursor, 3u);
    EXPECT_FLOAT_EQ(app.scroll, 2.0f);
    app.reverse = false;
    // alpha becomes row 0 and the scroll returns to 0.
    app.refilter();  // alpha is now the first row
    EXPECT_EQ(app.cursor, 0u);
    EXPECT_FLOAT_EQ(app.scroll, 0.0f);
}

TEST(AppPrefFile, JoinsTheFolderAndTheName) {
    // With no prefDir the name is returned alone. Once set, the folder, which here ends in a
    // slash, is put directly before the name, and a trailing slash on the name is kept.
    App app;
    EXPECT_EQ(app.prefFile("zemlo-cite.cfg"), "zemlo-cite.cfg");
    app.prefDir = "/home/u/.local/share/quasmere/zemlo-cite/";
    EXPECT_EQ(app.prefFile("zemlo-cite.cfg"), "/home/u/.local/share/quasmere/zemlo-cite/zemlo-cite.cfg");
    EXPECT_EQ(app.prefFile("open/"), "/home/u/.local/share/quasmere/zemlo-cite/open/");
}

}  // namespace
}  // namespace zemlo
