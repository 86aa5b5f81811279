// Citation keys, ASCII folding and merging imported entries into a shelf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/shelf.h"

using zemlo::Entry;
using zemlo::MergeCounts;
using zemlo::Shelf;

namespace {

// Builds an entry with the given key and sets author, year and title only when non-empty, so an
// empty argument leaves that field absent, with has() false, rather than present but empty; the
// rows below use this to model a missing author or year.
Entry make(const std::string& key, const std::string& author, const std::string& year,
           const std::string& title) {
    Entry e;
    e.key = key;
    if (!author.empty()) e.set("author", author);
    if (!year.empty()) e.set("year", year);
    if (!title.empty()) e.set("title", title);
    return e;
}

// An entry holding only a key and a doi field, stored exactly as given, so callers can pass DOIs
// in other letter case or with surrounding whitespace to exercise how the merge compares DOIs.
Entry withDoi(const std::string& key, const std::string& doi) {
    Entry e;
    e.key = key;
    e.set("doi", doi);
    return e;
}

// Checks all three merge counters with EXPECT rather than ASSERT, so every mismatching counter is
// reported in one run.
void expectCounts(const MergeCounts& c, int added, int updated, int here) {
    EXPECT_EQ(c.added, added);
    EXPECT_EQ(c.updated, updated);
    EXPECT_EQ(c.alreadyHere, here);
}

}  // namespace

// As these rows expect, foldAscii lowercases, maps accented Latin letters to their base letter,
// maps ligatures, sharp s and thorn to two letters, and strips brace-and-backslash accent markup.
// It drops every character it has no row for, including spaces, punctuation, whole scripts and
// bytes that do not start a character, while ASCII digits stay.
TEST(FoldAscii, Table) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"Müller", "muller"},
        {"Øresund-Brücke 2", "oresundbrucke2"},
        {"Ærø", "aero"},
        {"{\\\"U}ber", "uber"},
        {"naïve café", "naivecafe"},
        {"Straße", "strasse"},
        {"ẞ Œuvre þorn Þing", "ssoeuvrethornthing"},
        {"Łódź Dvořák Čapek Şahin Żółw", "lodzdvorakcapeksahinzolw"},
        {"Ÿes", "es"},                      // no row for capital Y with diaeresis
        {"Ελληνικά", ""},                   // two-byte letters without a row
        {"中文", ""},                        // three-byte characters
        {"a😀b", "ab"},                      // a four-byte character
        {"\x80x\xbfy", "xy"},               // stray continuation bytes
        {"A-Z_0 9!", "az09"},
        {"", ""},
    };
    // The input is streamed into the failure message so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(zemlo::foldAscii(c.in), c.out) << c.in;
}

// As these rows expect, makeKey joins three parts. First the folded family name, the part before
// the comma, with particles joined and cut to 20 letters. Then the year as written, neither folded
// nor required. Then the first title word after leading words such as The, A and On, here cut so
// ng2004 plus the word is 20 characters. A missing author gives anon and, in its row, no title
// word.
TEST(MakeKey, AuthorYearWord) {
    struct Case {
        std::string author, year, title, key;
    };
    const std::vector<Case> cases = {
        {"Smith, John", "2020", "Deep Learning for Graphs", "smith2020deep"},
        {"van der Berg, Anna", "2019", "On the Use of Things", "vanderberg2019use"},
        {"", "2021", "A Study of X", "anon2021"},
        {"M{\\\"u}ller, Hans", "2001", "{\\\"U}ber alles", "muller2001uber"},
        {"Wolfeschlegelsteinhausenberger, Hubert", "1999", "Names", "wolfeschlegelsteinha1999names"},
        {"Ng, A.", "2004", "Incomprehensibilities galore", "ng2004incomprehensib"},
        {"Ng, A.", "", "The A On Transformers", "ngtransformers"},
        {"Ng, A.", "in press", "Go", "ngin press"},
    };
    Shelf s;
    // One shelf serves every row; it stays empty and the current key passed is empty, so no row is
    // pushed to a suffix.
    for (const Case& c : cases)
        EXPECT_EQ(s.makeKey(make("", c.author, c.year, c.title), ""), c.key) << c.title;
}

TEST(MakeKey, SuffixesSkipTakenKeysAndTheCurrentOne) {
    Shelf s;
    Entry e = make("", "Smith, John", "2020", "Deep Learning for Graphs");
    EXPECT_EQ(s.makeKey(e, "smith2020deep"), "smith2020deepb");  // current counts as taken

    std::vector<std::string> got;
    // add returns the key it assigned; e's key is empty, so each call generates one and every
    // earlier result is now taken. Suffixes run b to z, 25 letters at indices 1 to 25 with no a,
    // and then switch to numbers starting at -2.
    for (int i = 0; i < 27; ++i) got.push_back(s.add(e));
    EXPECT_EQ(got[0], "smith2020deep");
    EXPECT_EQ(got[1], "smith2020deepb");
    EXPECT_EQ(got[2], "smith2020deepc");
    EXPECT_EQ(got[25], "smith2020deepz");
    EXPECT_EQ(got[26], "smith2020deep-2");
    // The shelf holds keys up to -2, and -3 is free but is the current key, so numbering passes
    // over it and gives -4.
    EXPECT_EQ(s.makeKey(e, "smith2020deep-3"), "smith2020deep-4");
}

TEST(MakeKey, NumbersPast9999InsteadOfReusingAKey) {
    // Fills the shelf with the base key, its 25 letter suffixes and -2 through -9999, 10024 keys
    // in all, so the only free numbered key left is past four digits.
    Shelf s;
    const std::string base = "smith2020deep";
    // Pushes a bare entry straight into entries, bypassing add and its key generation.
    auto put = [&](const std::string& k) {
        Entry x;
        x.key = k;
        s.entries.push_back(x);
    };
    put(base);
    for (char c = 'b'; c <= 'z'; ++c) put(base + c);
    for (int n = 2; n <= 9999; ++n) put(base + "-" + std::to_string(n));
    // After the direct pushes, reindex builds the key look-up once for all 10024 entries.
    s.reindex();
    std::string key = s.makeKey(make("", "Smith, John", "2020", "Deep Learning"), "");
    EXPECT_EQ(key, base + "-10000");
    // npos from indexOf shows the generated key is new rather than one already on the shelf.
    EXPECT_EQ(s.indexOf(key), Shelf::npos);
}

// An incoming entry is matched first by DOI, compared after trimming surrounding whitespace and
// ignoring letter case, and only then by key. byDoi carries key other but lands on a; byKey's DOI
// matches nothing, so its key b finds the entry.
TEST(Merge, MatchesOnNormalisedDoiThenKey) {
    Shelf s;
    Entry a = withDoi("a", "10.1000/ABC");
    s.add(a);
    s.add(make("b", "", "", "Bee"));
    // Cleared so the later check proves that the merge itself marks the shelf changed.
    s.dirty = false;

    Entry byDoi = withDoi("other", "  10.1000/abc\t\r");
    byDoi.set("year", "2001");
    Entry byKey = make("b", "", "2002", "");
    byKey.set("doi", "10.9/none");
    // With overwrite false, fields the existing entry lacks are filled and values it already has
    // are kept.
    MergeCounts c = s.merge({byDoi, byKey}, false);
    expectCounts(c, 0, 2, 0);
    EXPECT_TRUE(s.dirty);
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.find("a")->get("year"), "2001");
    EXPECT_EQ(s.find("a")->get("doi"), "10.1000/ABC");  // existing value kept
    EXPECT_EQ(s.find("b")->get("year"), "2002");
    EXPECT_EQ(s.find("b")->get("doi"), "10.9/none");
    // A DOI match takes the place of adding, so byDoi's own key never reaches the shelf.
    EXPECT_EQ(s.find("other"), nullptr);
}

// Merging the same batch again finds every entry already present, counts each as alreadyHere and
// leaves dirty unset.
TEST(Merge, SameBatchTwiceIsAlreadyHereAndClean) {
    std::vector<Entry> batch = {make("x", "Smith, J", "2020", "One"), withDoi("y", "10.1/y"),
                                make("", "Doe, A", "2019", "Keyless Wonders")};
    batch[0].tags = {"ml"};
    Shelf s;
    expectCounts(s.merge(batch, false), 3, 0, 0);
    // The keyless entry receives a key generated from author, year and first title word.
    EXPECT_EQ(s.entries[2].key, "doe2019keyless");
    s.dirty = false;
    // With its generated key set, the third entry matches the shelf by key on the second merge.
    batch[2].key = "doe2019keyless";  // as an export of this shelf would carry it
    expectCounts(s.merge(batch, false), 0, 0, 3);
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.entries.size(), 3u);
}

TEST(Merge, OverwriteDecidesAboutExistingValues) {
    Shelf s;
    Entry q = make("k", "Old, A", "1990", "Title");
    q.set("note", "");  // present but empty
    s.add(q);

    Entry r = make("k", "New, B", "1990", "Title");
    r.set("note", "filled");
    r.set("pages", "");  // an empty incoming value never creates a field
    // With overwrite false, every existing value is kept, the present but empty note included;
    // nothing changes, so the entry counts as alreadyHere rather than updated.
    expectCounts(s.merge({r}, false), 0, 0, 1);
    EXPECT_EQ(s.find("k")->get("author"), "Old, A");
    EXPECT_EQ(s.find("k")->get("note"), "");
    EXPECT_FALSE(s.find("k")->has("pages"));

    // With overwrite true, author and note are replaced and the entry counts as updated, yet the
    // empty pages value still creates nothing.
    expectCounts(s.merge({r}, true), 0, 1, 0);
    EXPECT_EQ(s.find("k")->get("author"), "New, B");
    EXPECT_EQ(s.find("k")->get("note"), "filled");
    EXPECT_FALSE(s.find("k")->has("pages"));
}

// Of an entry's non-field parts only tags merge: missing incoming tags are appended after the
// existing ones in first-seen order, and repeats within the incoming list collapse. Type, note,
// read mark, papers and added date of the existing entry stay, and the new tag alone makes this an
// update.
TEST(Merge, TagsAreAddedAndTheRestIgnored) {
    Shelf s;
    Entry q = make("k", "", "", "");
    q.tags = {"a"};
    q.added = "2000-01-01";
    s.add(q);

    Entry r = make("k", "", "", "");
    r.tags = {"b", "a", "b"};
    r.type = "book";
    r.note = "ignored";
    r.read = true;
    r.docs = {"x.pdf"};
    expectCounts(s.merge({r}, false), 0, 1, 0);
    const Entry& e = *s.find("k");
    EXPECT_EQ(e.tags, (std::vector<std::string>{"a", "b"}));
    // q was given no type and holds article; the incoming book did not replace it.
    EXPECT_EQ(e.type, "article");
    EXPECT_EQ(e.note, "");
    EXPECT_FALSE(e.read);
    EXPECT_TRUE(e.docs.empty());
    EXPECT_EQ(e.added, "2000-01-01");
}

TEST(Merge, EitherDialectsNameOfAFieldIsTheSameField) {
    // What an export in either dialect brings back finds the entry complete.
    Shelf s;
    // The stored entry uses journaltitle, month and keywords plus tag t. classic names the journal
    // journal and lists t among its keywords; modern leaves out the year and gives a date of
    // 2020-10. Each counts as alreadyHere.
    Entry q = make("k", "A, B", "2020", "T");
    q.set("journaltitle", "J");
    q.set("month", "oct");
    q.set("keywords", "x, y");
    q.tags = {"t"};
    s.add(q);
    // A serialized snapshot, so the check after the merge is byte for byte.
    const std::string before = s.serialize();

    Entry classic = make("k", "A, B", "2020", "T");
    classic.set("journal", "J");
    classic.set("month", "oct");
    classic.set("keywords", "x, y, t");
    Entry modern = make("k", "A, B", "", "T");
    modern.set("journaltitle", "J");
    modern.set("date", "2020-10");
    modern.set("keywords", "y, t");
    expectCounts(s.merge({classic, modern}, false), 0, 0, 2);
    EXPECT_EQ(s.serialize(), before);

    // A different journal under the other name is not a second journal;
    // a new keyword joins the list.
    Entry more = make("k", "", "", "");
    more.set("journal", "Other");
    more.set("keywords", "z, x");
    // journal is taken as the existing journaltitle, which overwrite false keeps. keywords merge
    // as a comma list with existing ones first; x is already there, so only z joins.
    expectCounts(s.merge({more}, false), 0, 1, 0);
    EXPECT_FALSE(s.find("k")->has("journal"));
    EXPECT_EQ(s.find("k")->get("journaltitle"), "J");
    EXPECT_EQ(s.find("k")->get("keywords"), "x, y, z");
}

// Whatever added date an incoming new entry carries is replaced with today's date.
TEST(Merge, NewEntriesAreStampedToday) {
    Shelf s;
    Entry r = make("n", "", "", "");
    r.added = "1970-01-01";
    expectCounts(s.merge({r}, false), 1, 0, 0);
    EXPECT_EQ(s.find("n")->added, zemlo::today());
}

// second's DOI differs from first's only in case, so it matches the entry first created earlier in
// this same call instead of adding another.
TEST(Merge, EntriesAddedEarlierInTheCallTakePart) {
    Shelf s;
    Entry first = withDoi("one", "10.5/x");
    Entry second = withDoi("two", "10.5/X");
    second.set("title", "Filled in later");
    expectCounts(s.merge({first, second}, false), 1, 1, 0);
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.entries[0].get("title"), "Filled in later");
}

// Two shelf entries share a DOI up to case; the incoming keyless entry updates only p, the first
// of them in shelf order.
TEST(Merge, TheFirstEntryWithADoiWins) {
    Shelf s;
    s.add(withDoi("p", "10.7/dup"));
    s.add(withDoi("q", "10.7/DUP"));
    Entry r = withDoi("", "10.7/dup");
    r.set("year", "2024");
    s.merge({r}, false);
    EXPECT_EQ(s.find("p")->get("year"), "2024");
    EXPECT_FALSE(s.find("q")->has("year"));
}

// byKey matches k by key and fills in its missing DOI; byDoi then matches by that new DOI, so the
// DOI look-up follows changes made during the call.
TEST(Merge, ADoiFilledInByTheMergeIsMatchedLaterInTheCall) {
    Shelf s;
    s.add(make("k", "", "", "No DOI yet"));
    Entry byKey = withDoi("k", "10.3/new");
    Entry byDoi = withDoi("elsewhere", "10.3/NEW");
    byDoi.set("year", "2011");
    expectCounts(s.merge({byKey, byDoi}, false), 0, 2, 0);
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.find("k")->get("year"), "2011");
}

TEST(Merge, AChangedDoiNoLongerMatchesItsOldValue) {
    Shelf s;
    s.add(withDoi("k", "10.1/old"));
    s.add(withDoi("m", "10.1/old"));
    Entry change = withDoi("k", "10.1/new");
    Entry old = withDoi("", "10.1/old");
    old.set("year", "1999");
    // With overwrite true, change replaces k's DOI and k stops matching under the old value, so
    // old falls through to m.
    s.merge({change, old}, true);
    EXPECT_EQ(s.find("k")->get("doi"), "10.1/new");
    EXPECT_FALSE(s.find("k")->has("year"));
    EXPECT_EQ(s.find("m")->get("year"), "1999");  // the next entry with the old DOI
}

// New entries that follow a merged one move up into place, and the key and
// DOI look-ups keep pointing at them, on an empty shelf and on one with
// entries already.
TEST(Merge, NewEntriesAfterAMatchMoveUpInOrder) {
    // Traced: a is added. dup, keyless, matches a by DOI up to case and fills its year. b is
    // added. c, keyless, is added under a generated key. again matches c by its trimmed,
    // case-folded DOI despite its own key zzz. That is 3 added and 2 updated, in order a, b, c
    // after any existing entries.
    for (bool startEmpty : {true, false}) {
        SCOPED_TRACE(startEmpty);
        Shelf s;
        if (!startEmpty) s.add(make("old", "", "", "Old"));
        const std::size_t base = s.entries.size();
        Entry a = withDoi("a", "10.1/x");
        Entry dup = withDoi("", "10.1/X");
        dup.set("year", "2001");
        Entry b = make("b", "", "", "Bee");
        Entry c = withDoi("", "10.1/c");
        Entry again = withDoi("zzz", " 10.1/C");
        again.set("note", "n");
        expectCounts(s.merge({a, dup, b, c, again}, false), 3, 2, 0);
        ASSERT_EQ(s.entries.size(), base + 3);
        EXPECT_EQ(s.entries[base].key, "a");
        EXPECT_EQ(s.entries[base].get("year"), "2001");
        EXPECT_EQ(s.entries[base + 1].key, "b");
        EXPECT_EQ(s.entries[base + 2].get("note"), "n");
        // Each key maps back to its own position, and the index has exactly as many slots as there
        // are entries.
        for (std::size_t i = 0; i < s.entries.size(); ++i) EXPECT_EQ(s.indexOf(s.entries[i].key), i);
        EXPECT_EQ(s.index.size(), s.entries.size());
    }
}

// One entry's DOI replaced again and again in one call leaves a trail of
// DOIs taken out of the index: none of them matches any more, later
// entries still find the DOIs that are there, whichever comes first in the
// table, and an old DOI that comes back matches again.
TEST(Merge, ManyChangedDoisInOneCall) {
    // Traced: the 300 batch entries keyed k each replace k's DOI, giving 300 updates. stale's
    // 10.5/150 was replaced, so nothing matches it and it is added under its own key. current
    // matches k by 10.5/300 and other matches m up to case. back restores 10.5/0 on k, and again
    // then matches k by it. That makes 1 added and 304 updated.
    Shelf s;
    s.add(withDoi("k", "10.5/0"));
    s.add(withDoi("m", "10.5/m"));
    std::vector<Entry> batch;
    for (int i = 1; i <= 300; ++i) batch.push_back(withDoi("k", "10.5/" + std::to_string(i)));
    Entry stale = withDoi("", "10.5/150");
    stale.key = "stale";
    Entry current = withDoi("", "10.5/300");
    current.set("year", "2030");
    Entry other = withDoi("", "10.5/M");
    other.set("year", "2031");
    Entry back = withDoi("k", "10.5/0");
    Entry again = withDoi("", "10.5/0");
    again.set("note", "back");
    batch.insert(batch.end(), {stale, current, other, back, again});
    expectCounts(s.merge(batch, true), 1, 304, 0);
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.find("k")->get("doi"), "10.5/0");
    EXPECT_EQ(s.find("k")->get("year"), "2030");
    EXPECT_EQ(s.find("k")->get("note"), "back");
    EXPECT_EQ(s.find("m")->get("year"), "2031");
    EXPECT_EQ(s.find("stale")->get("doi"), "10.5/150");
}

// Two thousand DOIs on the shelf fill the index enough that DOIs share
// runs of cells; half of them are replaced, so their cells are taken out
// of the middle of runs. The old DOIs that stayed, the new ones, and none
// of the replaced ones match afterwards.
TEST(Merge, DoisReplacedAmongManyOthers) {
    Shelf s;
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) s.add(withDoi("e" + std::to_string(i), "10.9/" + std::to_string(i)));
    std::vector<Entry> batch;
    // Even-numbered entries get a new DOI with a lowercase n; odd ones keep their old DOI.
    for (int i = 0; i < kCount; i += 2) batch.push_back(withDoi("e" + std::to_string(i), "10.9/n" + std::to_string(i)));
    for (int i = 0; i < kCount; ++i) {
        Entry byOld = withDoi("", "10.9/" + std::to_string(i));
        byOld.set("year", "2001");
        batch.push_back(byOld);
    }
    for (int i = 0; i < kCount; i += 2) {
        Entry byNew = withDoi("", "10.9/N" + std::to_string(i));
        byNew.set("note", "new doi");
        batch.push_back(byNew);
    }
    // Traced: 1000 replacements, 1000 odd old DOIs matched and 1000 new DOIs matched through a
    // case-folded N give 3000 updates. The 1000 even old DOIs no longer match and, having no key,
    // are added.
    expectCounts(s.merge(batch, true), kCount / 2, 3 * kCount / 2, 0);
    ASSERT_EQ(s.entries.size(), std::size_t(kCount + kCount / 2));
    for (int i = 0; i < kCount; ++i) {
        const Entry& e = *s.find("e" + std::to_string(i));
        // Odd entries kept their DOI and got the year; even ones got the note through their new
        // DOI and never the year.
        EXPECT_EQ(e.has("year"), i % 2 == 1) << i;
        EXPECT_EQ(e.get("note"), i % 2 ? "" : "new doi") << i;
    }
}
