// The shelf's list of entries against a std::vector<Entry> through a random
// run of the operations the shelf uses, with entries that stay where they
// were made while the list around them changes: erasing near the front of
// a shelf moves no entry, and an entry that leaves and a new one that takes
// its memory share nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "library/entrylist.h"
#include "library/shelf.h"

namespace zemlo {
namespace {

Entry made(int n) {
    Entry e;
    e.key = "key-" + std::to_string(n) + std::string(std::size_t(n % 3) * 20, 'x');
    e.tags = {"t" + std::to_string(n % 5)};
    e.set("title", "Title number " + std::to_string(n));
    return e;
}

void expectSame(const EntryList& list, const std::vector<Entry>& model) {
    ASSERT_EQ(list.size(), model.size());
    std::size_t i = 0;
    for (const Entry& e : list) {
        EXPECT_EQ(e.key, model[i].key) << i;
        EXPECT_EQ(e.tags, model[i].tags) << i;
        EXPECT_EQ(std::string_view(e.get("title")), std::string_view(model[i].get("title"))) << i;
        ++i;
    }
}

TEST(EntryList, AgreesWithAVectorThroughARandomRun) {
    std::mt19937 rnd(5);
    EntryList list;
    std::vector<Entry> model;
    int next = 0;
    for (int step = 0; step < 4000; ++step) {
        const int op = int(rnd() % 8);
        if (op <= 2 || model.empty()) {
            Entry e = made(next++);
            model.push_back(e);
            list.push_back(e);
        } else if (op == 3) {
            const std::size_t at = rnd() % model.size();
            model[at].set("title", "changed " + std::to_string(step));
            list[at].set("title", "changed " + std::to_string(step));
        } else if (op == 4) {
            // Closing a gap as the shelf does: the later entries move up.
            const std::size_t gone = rnd() % model.size();
            model.erase(model.begin() + std::ptrdiff_t(gone));
            for (std::size_t i = gone; i + 1 < list.size(); ++i) list.swapPlaces(i, i + 1);
            list.resize(list.size() - 1);
        } else if (op == 5) {
            const std::size_t to = rnd() % (model.size() + 1);
            model.resize(to);
            list.erase(list.begin() + std::ptrdiff_t(to), list.end());
        } else if (op == 6) {
            const std::size_t to = model.size() + rnd() % 3;
            model.resize(to);
            list.resize(to);
        } else {
            const EntryList copy = list;
            list = EntryList();
            list = copy;
        }
    }
    expectSame(list, model);
}

TEST(EntryList, EntriesStayWhereTheyWereMade) {
    std::vector<Entry> read;
    for (int i = 0; i < 3000; ++i) read.push_back(made(i));
    EntryList list;
    list.adopt(std::move(read));
    const Entry* last = &list.back();
    const Entry* middle = &list[1500];
    // The entries after the first move up by one place; none of them moves.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) list.swapPlaces(i, i + 1);
    list.resize(list.size() - 1);
    EXPECT_EQ(&list.back(), last);
    EXPECT_EQ(&list[1499], middle);
    EXPECT_EQ(list[0].key, made(1).key);
    // Adding many more keeps them where they are too.
    for (int i = 0; i < 5000; ++i) list.push_back(made(3000 + i));
    EXPECT_EQ(&list[1499], middle);
    EXPECT_EQ(list[1499].key, made(1500).key);
}

TEST(EntryList, AnEntryThatTakesTheMemoryOfOneThatLeftIsNew) {
    EntryList list;
    list = {made(1), made(2)};
    list.resize(1);
    list.resize(2);
    EXPECT_EQ(list[1].key, "");
    EXPECT_TRUE(list[1].tags.empty());
    EXPECT_TRUE(list[1].fields().empty());
    EXPECT_EQ(list[0].key, made(1).key);
}

TEST(EntryList, ACopyOfAShelfIsItsOwn) {
    Shelf shelf;
    shelf.add(made(1));
    shelf.add(made(2));
    Shelf copy = shelf;
    copy.entries[0].set("title", "only in the copy");
    copy.entries[1].tags.push_back("copy");
    EXPECT_EQ(std::string_view(shelf.entries[0].get("title")), "Title number 1");
    EXPECT_EQ(shelf.entries[1].tags.size(), 1u);
    EXPECT_NE(&copy.entries[0], &shelf.entries[0]);
}

}  // namespace
}  // namespace zemlo
