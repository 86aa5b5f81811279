// Search inside the papers in the window's state: background indexing of a
// shelf of real papers, "/" searches ranked by relevance with passage and
// pages, filters still applying, and a paper added after the first indexing;
// two windows indexing the same papers at once, and an index that cannot
// be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

#include "app/app.h"
#include "app/papertext.h"
#include "fulltext/textpdf.h"
#include "support/testutil.h"
#include "ui/statusline.h"
#include "ui/windowrun.h"

namespace zemlo {
namespace {

const char* kEcon = "/usr/share/doc/texlive-doc/bibtex/econ-bst/econ-example.pdf";
const char* kErae = "/usr/share/doc/texlive-doc/bibtex/economic/erae-ex.pdf";

class PaperSearch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::fileExists(kEcon) || !testutil::fileExists(kErae))
            GTEST_SKIP() << "needs TeX Live's example papers";
        app.paperText = std::make_shared<PaperText>(ZEMLO_EXE, dir / "index.db");
        add("econ", kEcon);
        add("erae", kErae);
        Entry bare;
        bare.key = "bare";
        bare.set("title", "customization without a paper");
        app.shelf.add(bare);
    }
    void add(const std::string& key, const std::string& pdf) {
        Entry e;
        e.key = key;
        e.set("title", key);
        ASSERT_EQ(app.shelf.add(e), key);
        ASSERT_FALSE(app.shelf.attach(key, key + ".pdf", testutil::readFile(pdf)).empty());
    }
    // The main loop's part: poll until the indexing has ended.
    void indexed() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (app.paperText->indexing() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pollPaperText(app);
        }
        ASSERT_FALSE(app.paperText->indexing());
        searched();
    }
    // The main loop's part of a search: once the search thread hands its
    // result back, the list is made again with it.
    void searched() {
        while (PaperText::isPaperSearch(app.search) && app.paperText->searching()) {
            app.paperText->finishSearch();
            pollPaperText(app);
        }
    }
    // A search typed into the window, and its result in.
    void type(const std::string& text) {
        app.search = text;
        app.refilter();
        searched();
    }
    std::vector<std::string> shownKeys() const {
        std::vector<std::string> keys;
        for (std::size_t pos : app.visible) keys.push_back(app.shelf.entries[pos].key);
        return keys;
    }
    testutil::TempDir dir;
    App app;
};

TEST_F(PaperSearch, IndexesInTheBackgroundThenFindsPassagesAndPages) {
    app.refilter();
    EXPECT_TRUE(app.paperText->indexing());
    EXPECT_NE(statusCounts(app).find("indexing papers"), std::string::npos);
    app.search = "/customization";
    indexed();  // the end of indexing searches again
    EXPECT_EQ(app.status, "2 papers indexed");
    ASSERT_EQ(shownKeys(), std::vector<std::string>{"econ"});
    const fulltext::PaperMatch* m = app.paperText->match(app.visible[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pages, (std::vector<int>{1, 3, 4, 10, 11, 13}));
    EXPECT_NE(m->passage.find("\x02" "customization\x03"), std::string::npos) << m->passage;
    EXPECT_EQ(m->passage.find('\n'), std::string::npos);

    // "and" is on both papers: both come, best first; an ordinary search
    // is unchanged and finds the entry without a paper by its title.
    type("/and");
    EXPECT_EQ(shownKeys().size(), 2u);
    app.search = "customization";
    app.refilter();
    EXPECT_EQ(shownKeys(), std::vector<std::string>{"bare"});
    EXPECT_EQ(app.paperText->match(app.visible[0]), nullptr);
}

// A picture's script waits for a search of the papers as the picture waits
// for the indexing: the count it prints and the frame after it show what
// was found, never "searching the papers...".
TEST_F(PaperSearch, AScriptedSearchIsWaitedFor) {
    app.refilter();
    indexed();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::FILE* report = std::tmpfile();
        ASSERT_NE(report, nullptr);
        runScript(app, round % 2 ? "search /and" : "search /customization", report);
        std::rewind(report);
        std::string printed;
        for (int c; (c = std::fgetc(report)) != EOF;) printed += char(c);
        std::fclose(report);
        EXPECT_EQ(printed, round % 2 ? ": search /and              -> 2 shown\n"
                                           : ": search /customization    -> 1 shown\n");
        EXPECT_FALSE(app.paperText->searching());
        EXPECT_EQ(statusCounts(app).find("searching the papers"), std::string::npos);
    }
}

TEST_F(PaperSearch, FiltersApplyAndNothingMatchingIsSaid) {
    app.refilter();
    indexed();
    app.query.tags = {"ml"};
    type("/customization");
    EXPECT_TRUE(app.visible.empty());
    app.query.tags.clear();
    type("/zzyzx");
    EXPECT_TRUE(app.visible.empty());
    EXPECT_EQ(app.status, "no papers match");
    app.search = "/\"(";  // never a syntax error: no words, every entry
    app.refilter();
    EXPECT_EQ(app.visible.size(), 3u);
}

TEST_F(PaperSearch, APaperAttachedLaterIsIndexedToo) {
    app.search = "/agricultural";
    app.refilter();
    indexed();
    std::vector<std::string> before = shownKeys();
    EXPECT_EQ(std::count(before.begin(), before.end(), "bare"), 0);
    app.shelf.attach("bare", "again.pdf", testutil::readFile(kErae) + "\n");  // other bytes, other hash
    app.refilter();
    searched();
    EXPECT_TRUE(app.paperText->indexing());
    indexed();
    EXPECT_EQ(app.status, "1 paper indexed");
    std::vector<std::string> after = shownKeys();
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), "bare"), 1);
}

TEST_F(PaperSearch, PapersWithoutTextAreKnownWithTheirReason) {
    if (!testutil::haveTool("qpdf")) GTEST_SKIP() << "no qpdf";
    ASSERT_EQ(testutil::run({"qpdf", "--encrypt", "u", "o", "256", "--", kEcon, dir / "enc.pdf"}).code, 0);
    app.shelf.attach("bare", "enc.pdf", testutil::readFile(dir / "enc.pdf"));
    app.refilter();
    indexed();
    EXPECT_EQ(app.status, "enc.pdf: not indexed: encrypted");
    ASSERT_NE(app.paperText->notIndexed("enc.pdf"), nullptr);
    EXPECT_EQ(*app.paperText->notIndexed("enc.pdf"), "encrypted");
    EXPECT_EQ(app.paperText->notIndexed("econ.pdf"), nullptr);
}

TEST_F(PaperSearch, AnotherShelfOpenedWhileIndexingIsIndexedInstead) {
    app.refilter();
    ASSERT_TRUE(app.paperText->indexing());
    app.shelf = Shelf();
    add("other", kErae);
    app.search = "/agricultural";
    app.refilter();
    indexed();
    EXPECT_EQ(shownKeys(), std::vector<std::string>{"other"});
}

// Typing never waits for the search: the list keeps the last result, the
// status says the papers are being searched, and of the texts typed
// meanwhile the newest is the one whose result comes.
TEST_F(PaperSearch, TypingDoesNotWaitForTheSearch) {
    app.refilter();
    indexed();
    app.search = "/customization";
    app.refilter();
    EXPECT_TRUE(app.visible.empty()) << "nothing shown before the first result";
    EXPECT_NE(statusCounts(app).find("searching the papers\u2026"), std::string::npos) << statusCounts(app);
    searched();
    ASSERT_EQ(shownKeys(), std::vector<std::string>{"econ"});
    EXPECT_EQ(statusCounts(app).find("searching"), std::string::npos) << statusCounts(app);
    for (const char* typed : {"/a", "/ag", "/agr", "/agricultural"}) {
        app.search = typed;
        app.refilter();
        EXPECT_EQ(shownKeys(), std::vector<std::string>{"econ"}) << typed << ": the last result stays";
        EXPECT_TRUE(app.paperText->searching());
    }
    searched();
    ASSERT_EQ(shownKeys(), (std::vector<std::string>{"erae", "econ"})) << "best first";
    const fulltext::PaperMatch* m = app.paperText->match(app.visible[0]);
    ASSERT_NE(m, nullptr);
    std::string passage = m->passage;
    for (char& c : passage) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(passage.find("\x02" "agricultural\x03"), std::string::npos) << m->passage;
    // Back to a text whose result is shown: nothing to wait for.
    app.search = "/customization";
    app.refilter();
    app.search = "/agricultural";
    app.refilter();
    EXPECT_FALSE(app.paperText->searching());
    EXPECT_EQ(shownKeys(), (std::vector<std::string>{"erae", "econ"}));
}

// The main loop's part for a window of its own: indexing and the search
// started last, until both are done.
void settle(App& app) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app.paperText->indexing() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pollPaperText(app);
    }
    ASSERT_FALSE(app.paperText->indexing());
    while (PaperText::isPaperSearch(app.search) && app.paperText->searching()) {
        app.paperText->finishSearch();
        pollPaperText(app);
    }
}

// Twelve papers, k1..k12, each of three pages of made-up words with
// "quokkaword" on its last page.
Shelf twelvePapers() {
    Shelf shelf;
    for (int i = 1; i <= 12; ++i) {
        Entry e;
        e.key = "k" + std::to_string(i);
        shelf.add(e);
        std::vector<std::string> pages;
        for (int p = 0; p < 3; ++p) pages.push_back(testpdf::madeUpWords(static_cast<unsigned>(i * 100 + p), 300));
        pages.back() += " quokkaword";
        shelf.attach(e.key, e.key + ".pdf", testpdf::makePdf(pages));
    }
    return shelf;
}

// Two windows with the same twelve new papers index them at once into one
// index, each window with its own connections, the second starting a
// little later each round: both list all twelve, whichever stored a paper.
TEST(PaperSearchTogether, TwoWindowsIndexingTheSamePapersBothListAll) {
    const Shelf shelf = twelvePapers();
    for (int delay : {0, 150, 400, 700}) {
        testutil::TempDir dir;
        App one, two;
        for (App* app : {&one, &two}) {
            app->shelf = shelf;
            app->paperText = std::make_shared<PaperText>(ZEMLO_EXE, dir / "index.db");
            app->search = "/quokkaword";
        }
        one.refilter();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        two.refilter();
        settle(one);
        settle(two);
        // Searched again once both are done, whichever finished last.
        for (App* app : {&one, &two}) {
            const char* which = app == &one ? "first" : "second";
            EXPECT_EQ(app->visible.size(), 12u) << which << " window, the second " << delay << " ms later";
            app->search = "/quokkaw*";
            app->refilter();
            settle(*app);
            EXPECT_EQ(app->visible.size(), 12u) << which << " window, the second " << delay << " ms later, again";
        }
    }
}

// An index that cannot be written says why in the status and in every
// paper search, in place of "no papers match"; the shelf, its unsaved edit
// and the undo history are as they were.
void expectIndexFailureSaid(App& app, const std::string& reason) {
    const std::string said = "the papers' index cannot be written: " + reason;
    const std::string before = app.shelf.serialize();
    const std::size_t undo = app.undoStack.size();
    app.search = "/quokkaword";
    app.refilter();
    settle(app);
    EXPECT_EQ(app.status, said);
    EXPECT_LT(app.visible.size(), 13u);
    app.status.clear();
    app.search = "/zzyzx";
    app.refilter();
    settle(app);
    EXPECT_TRUE(app.visible.empty());
    EXPECT_EQ(app.status, said) << "not \"no papers match\"";
    EXPECT_EQ(app.shelf.serialize(), before);
    EXPECT_TRUE(app.shelf.dirty);
    EXPECT_EQ(app.undoStack.size(), undo);
}

// One paper indexed, then twelve more attached.
void indexOneThenAddTwelve(App& app, const std::string& indexPath, const std::function<void()>& between) {
    Entry first;
    first.key = "first";
    app.shelf.add(first);
    app.shelf.attach("first", "first.pdf", testpdf::makePdf({"a short paper with the quokkaword"}));
    app.paperText = std::make_shared<PaperText>(ZEMLO_EXE, indexPath);
    app.search = "/quokkaword";
    app.refilter();
    settle(app);
    ASSERT_EQ(app.visible.size(), 1u) << app.status;
    between();
    const Shelf more = twelvePapers();
    app.beginStep(true);
    for (const Entry& e : more.entries) {
        app.shelf.add(e);
        app.shelf.attach(e.key, e.docs[0], std::string(std::string_view(more.doc(e.docs[0])->data)));
    }
    app.endStep("add papers", true);
}

// The window with unsaved papers while files may not grow past 64 KiB and
// the signal for it is ignored: the index's writes fail with EFBIG.
TEST(PaperSearchFailing, AFileSizeLimitIsSaidAndTouchesNothingElse) {
    testutil::TempDir dir;
    App app;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    indexOneThenAddTwelve(app, dir / "index.db", [&] {
        rlimit small = old;
        small.rlim_cur = 64 << 10;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    });
    ASSERT_TRUE(app.shelf.dirty);
    expectIndexFailureSaid(app, "file too large");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // Without the limit, a new search a little later indexes the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    app.search = "/quokkaword";
    app.refilter();
    settle(app);
    EXPECT_EQ(app.visible.size(), 13u) << app.status;
    app.search = "/zzyzx";
    app.refilter();
    settle(app);
    EXPECT_EQ(app.status, "no papers match");
}

// A full cache disk: a tmpfs of 1 MiB, mounted in a mount namespace of its
// own for a second run of this test program, which indexes one paper, fills
// the disk and then attaches twelve more.
TEST(PaperSearchFailing, AFullDiskIsSaidNotNoMatch) {
    if (const char* full = std::getenv("ZEMLO_TEST_FULL_DISK")) {
        App app;
        indexOneThenAddTwelve(app, std::string(full) + "/index.db", [&] {
            std::ofstream filler(std::string(full) + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size()) && filler.flush()) {
            }
        });
        expectIndexFailureSaid(app, "no space left");
        return;
    }
    testutil::TempDir dir;
    const char* script = "mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 77\n"
                         "ZEMLO_TEST_FULL_DISK=\"$1\" exec \"$2\" --gtest_filter=PaperSearchFailing.AFullDiskIsSaidNotNoMatch\n";
    char* self = realpath("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    const std::string exe = self;
    std::free(self);
    testutil::RunResult r;
    const auto ran = [&] { return r.out.find("[==========]") != std::string::npos; };
    for (const char* how : {"-rm", "-m"}) {  // as anyone in a user namespace, else as root
        r = testutil::run({"unshare", how, "sh", "-c", script, "sh", dir.path(), exe});
        if (ran()) break;
    }
    if (!ran()) GTEST_SKIP() << "cannot mount a small file system here: " << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

// Quitting while papers are being indexed: the running extractors are
// killed and the window does not wait for them.
TEST(PaperSearchStop, ClosingWhileIndexingDoesNotWait) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "hang", "#!/bin/sh\nexec sleep 30\n");
    ASSERT_EQ(chmod((dir / "hang").c_str(), 0755), 0);
    Shelf shelf;
    for (const char* key : {"a", "b", "c"}) {
        Entry e;
        e.key = key;
        shelf.add(e);
        shelf.attach(key, std::string(key) + ".pdf", std::string("%PDF-1.4 ") + key);
    }
    auto text = std::make_unique<PaperText>(dir / "hang", dir / "index.db");
    text->shelfChanged(shelf);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(text->indexing());
    const auto start = std::chrono::steady_clock::now();
    text.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Quitting while another program holds the index for writing: the write
// waiting for it gives up rather than keep the window open.
TEST(PaperSearchStop, ClosingWhileAnotherProgramWritesTheIndexDoesNotWait) {
    if (!testutil::haveTool("sqlite3")) GTEST_SKIP() << "no sqlite3";
    testutil::TempDir dir;
    {
        fulltext::TextIndex made;
        std::string err;
        ASSERT_TRUE(made.open(dir / "index.db", err)) << err;
    }
    FILE* other = popen(("sqlite3 '" + (dir / "index.db") + "' > /dev/null").c_str(), "w");
    ASSERT_NE(other, nullptr);
    std::fputs("BEGIN IMMEDIATE;\nINSERT INTO papers(hash, pages, reason) VALUES ('held', 0, 'x');\n", other);
    std::fflush(other);
    auto text = std::make_unique<PaperText>(ZEMLO_EXE, dir / "index.db");
    text->shelfChanged(twelvePapers());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // papers extracted, the first write waiting
    EXPECT_TRUE(text->indexing());
    const auto start = std::chrono::steady_clock::now();
    text.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    std::fputs("ROLLBACK;\n", other);
    pclose(other);
}

}  // namespace
}  // namespace zemlo
