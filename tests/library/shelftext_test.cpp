// The shelf's text form: what the writer produces, what the reader accepts,
// and what survives the round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/shelf.h"

using zemlo::Entry;
using zemlo::Shelf;

namespace {

using Strings = std::vector<std::string>;

// Parses text into a fresh shelf; a failed parse is reported through EXPECT_TRUE with the reader's
// message, but the shelf is still returned so the calling test carries on.
Shelf parsed(const std::string& text) {
    Shelf s;
    std::string err;
    EXPECT_TRUE(s.parse(text, err)) << err;
    return s;
}

// Two entries and two collections that cover what the writer emits: entry a sets every attribute,
// including a note with an empty middle line, and entry b sets only a type and one field whose
// value begins and ends with blanks.
Shelf sample() {
    Shelf s;
    s.title = "My papers";
    Entry a;
    a.key = "smith2020deep";
    a.added = "2024-03-05";
    a.read = true;
    a.tags = {"ml", "graphs"};
    a.docs = {"deep.pdf", "deep (2).pdf"};
    a.note = "first line\n\nthird line";
    a.set("author", "Smith, John and M{\\\"u}ller, Hans");
    a.set("title", "Deep Learning for Graphs");
    a.set("year", "2020");
    // An empty value is still a field and is written as "pages = ".
    a.set("pages", "");
    s.add(a);
    Entry b;
    b.key = "b";
    b.type = "book";
    b.set("publisher", "  spaced  ");
    s.add(b);
    // Keys are listed in the order they were added, so the collection writes b before
    // smith2020deep, not in entry order.
    s.addToCollection("to read", "b");
    s.addToCollection("to read", "smith2020deep");
    // Pushed straight onto collections with no keys, so the writer meets a collection that has
    // nothing to list.
    s.collections.push_back({"empty", {}});
    return s;
}

}  // namespace

TEST(ShelfText, WriterFormat) {
    // Entry a has no type of its own and comes out as article; entry b has no added date of its
    // own and comes out with today's date, so the expected text is built at run time. Field lines
    // keep the order in which set() was called.
    const std::string expected =
        "zemlo cite 1\n"
        "title My papers\n"
        "\n"
        "entry smith2020deep\n"
        "  @type article\n"
        "  @added 2024-03-05\n"
        "  @read\n"
        "  @tag ml\n"
        "  @tag graphs\n"
        "  @doc deep.pdf\n"
        "  @doc deep (2).pdf\n"
        "  @note first line\n"
        "  @note\n"
        "  @note third line\n"
        "  author = Smith, John and M{\\\"u}ller, Hans\n"
        "  title = Deep Learning for Graphs\n"
        "  year = 2020\n"
        "  pages = \n"
        "\n"
        "entry b\n"
        "  @type book\n"
        "  @added " + zemlo::today() + "\n"
        "  publisher =   spaced  \n"
        "\n"
        "collection to read\n"
        "  @key b\n"
        "  @key smith2020deep\n"
        "\n"
        "collection empty\n";
    Shelf s = sample();
    s.dirty = true;
    EXPECT_EQ(s.serialize(), expected);
    EXPECT_TRUE(s.dirty);  // writing does not touch the flag
    // An empty shelf writes the header line alone, with no title line for the empty title and no
    // blank separator.
    EXPECT_EQ(Shelf().serialize(), "zemlo cite 1\n");
}

TEST(ShelfText, RoundTrip) {
    Shelf s = sample();
    Shelf back;
    back.docs.push_back({"kept.pdf", "x"});
    // Raised so that the parse below can be seen to lower it.
    back.dirty = true;
    std::string err;
    ASSERT_TRUE(back.parse(s.serialize(), err)) << err;
    EXPECT_FALSE(back.dirty);
    EXPECT_EQ(back.title, s.title);
    ASSERT_EQ(back.entries.size(), s.entries.size());
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const Entry& x = s.entries[i];
        const Entry& y = back.entries[i];
        EXPECT_EQ(y.key, x.key);
        EXPECT_EQ(y.type, x.type);
        EXPECT_EQ(y.added, x.added);
        EXPECT_EQ(y.read, x.read);
        EXPECT_EQ(y.tags, x.tags);
        EXPECT_EQ(y.docs, x.docs);
        EXPECT_EQ(y.note, x.note);
        ASSERT_EQ(y.fields().size(), x.fields().size());
        for (std::size_t f = 0; f < x.fields().size(); ++f) {
            EXPECT_EQ(y.fields()[f].name, x.fields()[f].name);
            EXPECT_EQ(y.fields()[f].value, x.fields()[f].value);
        }
        // The key index is rebuilt from the parsed entries, so each key maps to its position in
        // file order.
        EXPECT_EQ(back.indexOf(x.key), i);
    }
    ASSERT_EQ(back.collections.size(), 2u);
    EXPECT_EQ(back.collections[0].name, "to read");
    EXPECT_EQ(back.collections[0].keys, (Strings{"b", "smith2020deep"}));
    EXPECT_EQ(back.collections[1].name, "empty");
    EXPECT_TRUE(back.collections[1].keys.empty());
    // The papers are not part of the text and stay as they were.
    ASSERT_EQ(back.docs.size(), 1u);
    EXPECT_EQ(back.docs[0].name, "kept.pdf");
    // Writing the parsed shelf again gives the same bytes, including the date written for entry b.
    EXPECT_EQ(back.serialize(), s.serialize());
}

TEST(ShelfText, RejectedTexts) {
    struct Case {
        std::string text, err;
    };
    // A text is refused with one message unless its first line starts with "zemlo cite" and a
    // version word: a leading blank line, a byte-order mark, a missing version word and a capital
    // Z all fail. An entry line whose key is empty after trimming is refused, even after a good
    // entry.
    const std::vector<Case> cases = {
        {"", "not a zemlo shelf"},
        {"\n", "not a zemlo shelf"},
        {"\nzemlo cite 1\n", "not a zemlo shelf"},
        {"\xEF\xBB\xBFzemlo cite 1\n", "not a zemlo shelf"},
        {"zemlo cite\n", "not a zemlo shelf"},
        {"Zemlo cite 1\n", "not a zemlo shelf"},
        {"% a bibtex file\n@article{x,}\n", "not a zemlo shelf"},
        {"zemlo cite 1\nentry\n", "an entry with no key"},
        {"zemlo cite 1\nentry ok\n  @type book\nentry   \n", "an entry with no key"},
        {"zemlo cite 1\nentry \n", "an entry with no key"},
    };
    for (const Case& c : cases) {
        Shelf s;
        s.title = "before";
        std::string err;
        EXPECT_FALSE(s.parse(c.text, err)) << c.text;
        // The message in err is compared whole, not by prefix.
        EXPECT_EQ(err, c.err) << c.text;
    }
}

TEST(ShelfText, HeaderOnlyAndOtherVersions) {
    // The version word is not checked: 7 and x are taken like 1, and so are a header with no line
    // end and one that ends in CR LF.
    for (const char* text : {"zemlo cite 1\n", "zemlo cite 1", "zemlo cite 7\n", "zemlo cite x\r\n"}) {
        Shelf s = parsed(text);
        EXPECT_TRUE(s.entries.empty()) << text;
        EXPECT_TRUE(s.collections.empty());
    }
}

TEST(ShelfText, ReaderLeniency) {
    // Each line tests one rule of the reader: comment lines and blank lines are skipped, names and
    // keys are trimmed, a field line before any entry belongs to nothing, and an unknown top-level
    // line ends the entry before it, so year = 1999 is dropped.
    const std::string text =
        "zemlo cite 1\r\n"
        "# a comment\n"
        "  \t \n"
        "title Spaced title  \n"
        "  author = ignored after the title line\n"
        "entry a \n"
        "\t@type\n"
        "  # indented comment\n"
        "  @read no\n"
        "  @tag \n"
        "  @tag x\n"
        "  @typed book\n"
        "  @unknown thing\n"
        "  @doc a/b.pdf\n"
        "  @doc \n"
        "  Title = x\r\n"
        "  no equals here\n"
        "   = nameless\n"
        "  note = trailing   \n"
        "  stripped =\n"
        "  title = y\n"
        "something unknown\n"
        "  year = 1999\n"
        "entry b\n"
        "  @added\n"
        "entry b\n"
        "  @type report\n"
        "collection c1 \n"
        "  @key a\n"
        "  @key ghost\n"
        "  @key a\n"
        "  year = 2000\n"
        "  @key \n"
        "collection\n"
        "  @key ghost\n"
        "   \t@key b\n";
    Shelf s = parsed(text);
    EXPECT_EQ(s.title, "Spaced title");
    ASSERT_EQ(s.entries.size(), 3u);
    const Entry& a = s.entries[0];
    EXPECT_EQ(a.key, "a");
    // An @type line with no value gives misc, not the article that an entry with no @type line
    // gets (entries[1]); the unknown @typed line changes nothing.
    EXPECT_EQ(a.type, "misc");
    // @read marks the entry read whatever follows it, "no" included.
    EXPECT_TRUE(a.read);
    // An @tag with an empty value is skipped.
    EXPECT_EQ(a.tags, (Strings{"x"}));
    // A slash in a doc name becomes an underscore, and an empty @doc is skipped.
    EXPECT_EQ(a.docs, (Strings{"a_b.pdf"}));
    // Only title and note survive: "Title" is lowercased and its CR dropped, while a line with no
    // "=", a line with an empty name, and "stripped =" with nothing after the "=" add no field.
    ASSERT_EQ(a.fields().size(), 2u);
    EXPECT_EQ(a.fields()[0].name, "title");
    EXPECT_EQ(a.fields()[0].value, "y");  // a repeated name replaces in place
    EXPECT_EQ(a.fields()[1].name, "note");
    // The value keeps its trailing blanks; only the line end is removed.
    EXPECT_EQ(a.fields()[1].value, "trailing   ");
    EXPECT_FALSE(a.has("year"));
    EXPECT_FALSE(a.has("author"));

    EXPECT_EQ(s.entries[1].type, "article");
    // An @added line with no value leaves the date empty.
    EXPECT_EQ(s.entries[1].added, "");
    EXPECT_EQ(s.find("b"), &s.entries[2]);  // the later of two equal keys

    ASSERT_EQ(s.collections.size(), 2u);
    EXPECT_EQ(s.collections[0].name, "c1");
    // ghost names no entry and is dropped, the repeated key a is kept twice, and the year line and
    // the empty @key are ignored.
    EXPECT_EQ(s.collections[0].keys, (Strings{"a", "a"}));
    // Unlike an entry line, a collection line with no name is accepted, with an empty name; its
    // @key lines may be indented with any mix of blanks and tabs.
    EXPECT_EQ(s.collections[1].name, "");
    EXPECT_EQ(s.collections[1].keys, (Strings{"b"}));
}

// A field line whose name holds a blank or "=" cannot be written back as
// the same line, so it is skipped; every shelf that parses then survives
// being written and read again unchanged.
TEST(ShelfText, FieldNamesThatCannotBeWrittenBackAreSkipped) {
    const std::string text =
        "zemlo cite 1\n"
        "entry a\n"
        "  two words = skipped\n"
        "  tab\tname = skipped\n"
        "  a=b = skipped\n"
        "  x\t\t =\t = skipped\n"
        "  \x01\t =\t =\t\t = skipped\n"
        "  ok = = kept with its equals sign\n"
        "  ctl\x01name = kept\n";
    const Shelf s = parsed(text);
    ASSERT_EQ(s.entries.size(), 1u);
    // Of the seven field lines only two pass; the five whose names hold a blank, a tab or "=" are
    // dropped.
    ASSERT_EQ(s.entries[0].fields().size(), 2u);
    // The first "=" ends the name, and the rest, a second "=" included, is the value.
    EXPECT_EQ(s.entries[0].get("ok"), "= kept with its equals sign");
    // A control byte other than a blank or a tab does not disqualify a name.
    EXPECT_EQ(s.entries[0].get("ctl\x01name"), "kept");
    const std::string once = s.serialize();
    // Reading the written text and writing it again gives the same bytes, so once the unwritable
    // names are gone the form is fixed.
    EXPECT_EQ(parsed(once).serialize(), once);
}

TEST(ShelfText, Notes) {
    struct Case {
        std::string note;
        std::string lines;  // as written
        std::string back;   // as read again
    };
    // A note is written one @note line per line of the note, with a bare @note for an empty line,
    // and read back by joining lines with newlines. A line read onto an empty note adds no
    // newline, so a leading empty line is lost. A CR before a line end is dropped, and an empty
    // note writes no @note line.
    const std::vector<Case> cases = {
        {"a\n\nb", "  @note a\n  @note\n  @note b\n", "a\n\nb"},
        {"\nlater", "  @note\n  @note later\n", "later"},
        {"cr\r\nline", "  @note cr\n  @note line\n", "cr\nline"},
        {"ends\n", "  @note ends\n  @note\n", "ends\n"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        Shelf s;
        Entry e;
        e.key = "k";
        e.added = "2000-01-01";
        e.note = c.note;
        s.add(e);
        std::string text = s.serialize();
        // Entry k always gets article and the given added date, so the expected texts differ only
        // in their @note lines.
        EXPECT_EQ(text, "zemlo cite 1\n\nentry k\n  @type article\n  @added 2000-01-01\n" + c.lines);
        EXPECT_EQ(parsed(text).entries.at(0).note, c.back);
    }
}

TEST(ShelfText, LineBreaksInValuesBecomeSpaces) {
    Shelf s;
    Entry e;
    e.key = "k";
    e.set("abstract", "one\ntwo\r\nthree");
    s.add(e);
    // Each "\n" and "\r" becomes one space, so the CR LF pair gives two: "two\r\nthree" is written
    // as "two  three" and read back that way.
    EXPECT_NE(s.serialize().find("  abstract = one two  three\n"), std::string::npos);
    EXPECT_EQ(parsed(s.serialize()).entries.at(0).get("abstract"), "one two  three");
}

TEST(ShelfText, ParseReplacesWhatWasThere) {
    Shelf t = sample();
    std::string err;
    // Parsing starts from empty: the earlier title, entries, collections and key index all go, and
    // the only entry takes position 0.
    ASSERT_TRUE(t.parse("zemlo cite 1\n\nentry only\n", err));
    EXPECT_EQ(t.entries.size(), 1u);
    EXPECT_TRUE(t.collections.empty());
    EXPECT_EQ(t.title, "");
    EXPECT_EQ(t.indexOf("smith2020deep"), Shelf::npos);
    EXPECT_EQ(t.indexOf("only"), 0u);
}

TEST(ShelfText, ManyFieldsKeepFirstPlacesAndLastValues) {
    std::string text = "zemlo cite 1\n\nentry k\n";
    for (int i = 0; i < 40; ++i) text += "  f" + std::to_string(i) + " = v" + std::to_string(i) + "\n";
    // "F3" is lowercased onto f3 and f39 is set again, so the count stays 40 and each repeated
    // name keeps its first position with its last value.
    text += "  F3 = again3\n  f39 = again39\n";
    Shelf s;
    std::string err;
    ASSERT_TRUE(s.parse(text, err)) << err;
    ASSERT_EQ(s.entries.size(), 1u);
    const Entry& e = s.entries[0];
    ASSERT_EQ(e.fields().size(), 40u);
    EXPECT_EQ(e.fields()[3].value, "again3");
    EXPECT_EQ(e.fields()[39].value, "again39");
    EXPECT_EQ(e.fields()[20].value, "v20");
}

// Entries read from a shelf text are views into it: a copy outlives the
// shelf and the text, and changing one entry changes no other.
TEST(ShelfText, EntriesReadFromATextStandOnTheirOwn) {
    std::string text =
        "zemlo cite 1\n\nentry a\n  @type book\n  title = Alpha\n  year = 2001\n"
        "\nentry b\n  @type misc\n  title = Beta\n";
    Entry kept;
    std::string before;
    {
        Shelf s;
        std::string err;
        ASSERT_TRUE(s.parse(text, err)) << err;
        before = s.serialize();
        // Copied while the shelf and its text still exist; the copy is then changed and outlives
        // both.
        kept = s.entries[0];
        // Setting a field of b leaves a untouched, and setting it back restores the written text
        // byte for byte.
        s.find("b")->set("title", "Changed");
        EXPECT_EQ(s.entries[0].get("title"), "Alpha");
        // A change to the copy does not reach the entry it was copied from.
        kept.set("year", "1999");
        EXPECT_EQ(s.entries[0].get("year"), "2001");
        s.find("b")->set("title", "Beta");
        EXPECT_EQ(s.serialize(), before);
    }
    text.assign(text.size(), 'x');  // the text parse was given is gone too
    EXPECT_EQ(kept.get("title"), "Alpha");
    EXPECT_EQ(kept.get("year"), "1999");
}

// The text handed over in pieces joins to the whole text, each piece but
// the last at least the size asked for, whatever that size.
TEST(ShelfText, WrittenInPiecesJoinsToTheWholeText) {
    Shelf s = sample();
    // kept is filled so that whatever it adds to the text must also come out through the pieces;
    // the 300 entries, with titles growing from 0 to 299 letters, make the text long.
    s.kept.push_back({"out/all.bib", "", "", std::string(64, '0')});
    s.kept.push_back({"out/read.bib", "to read", "ml", ""});
    for (int i = 0; i < 300; ++i) {
        Entry e;
        e.key = "k" + std::to_string(i);
        e.set("title", std::string(std::size_t(i), 't') + "\nnext line");
        s.add(e);
    }
    const std::string whole = s.serialize();
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(500), std::size_t(64) << 10}) {
        std::vector<std::string> pieces;
        s.serializeInPieces(piece, [&](std::string_view p) { pieces.emplace_back(p); });
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Only the last piece may fall short of the size asked for, and no piece is empty.
            if (i + 1 < pieces.size()) {
                EXPECT_GE(pieces[i].size(), piece) << piece << " " << i;
            }
            EXPECT_FALSE(pieces[i].empty());
            joined += pieces[i];
        }
        EXPECT_TRUE(joined == whole) << piece;
    }
    std::string empty;
    // An empty shelf still hands over its header line, even though it is shorter than the size
    // asked for.
    Shelf().serializeInPieces(64, [&](std::string_view p) { empty += p; });
    EXPECT_EQ(empty, "zemlo cite 1\n");
}

namespace zemlo {
namespace {

// Reading tells how far it is through the text, in bytes that only grow,
// and ends with the whole text read; the entries are those of the text.
TEST(ShelfText, ReadingTellsHowFarItIs) {
    Shelf written;
    for (int i = 0; i < 5000; ++i) {
        Entry e;
        e.key = "k" + std::to_string(i);
        e.set("title", "Title " + std::to_string(i));
        written.add(std::move(e));
    }
    const std::string text = written.serialize();
    std::vector<std::pair<std::size_t, std::size_t>> heard;
    Shelf s;
    std::string err;
    // Each report pairs the bytes read so far with the text's size; the 5000 entries make the text
    // long enough for several reports.
    ASSERT_TRUE(s.parse(text, nullptr, err, [&](std::size_t done, std::size_t total) {
        heard.emplace_back(done, total);
        return true;
    })) << err;
    // There are at least four reports, each total is the text's size, and the count never falls
    // back or passes the total.
    ASSERT_GE(heard.size(), 4u);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].second, text.size());
        EXPECT_LE(heard[i].first, text.size());
        if (i > 0) {
            EXPECT_GE(heard[i].first, heard[i - 1].first);
        }
    }
    // The second report comes before half the text is read, so reports are made along the way and
    // not only at the end; the last one covers the whole text.
    EXPECT_LT(heard[1].first, text.size() / 2);
    EXPECT_EQ(heard.back().first, text.size());
    EXPECT_EQ(s.serialize(), text);
}

}  // namespace
}  // namespace zemlo

// Entries read from a text share its bytes and one list of slots: changing
// a field of one, by position or by name, leaves the next entry, a copy
// made before the change and the text written for the others unchanged.
TEST(ShelfText, ChangesToSharedEntriesTouchNoOther) {
    const std::string text =
        "zemlo cite 1\n\nentry a\n  @type book\n  title = Alpha\n  year = 2001\n  pages = 1--2\n"
        "\nentry b\n  @type misc\n  title = Beta\n  year = 2002\n";
    struct Case {
        const char* what;
        void (*change)(Entry&);
        const char* fields;
    };
    // Each case changes entry a and gives its fields afterwards: setAt replaces a value in place,
    // unset removes a field and keeps the others in order, and a field unset and then set again
    // goes to the end.
    const Case cases[] = {
        {"set at a position", [](Entry& e) { e.setAt(1, "1999"); }, "title=Alpha;year=1999;pages=1--2;"},
        {"set at the last position", [](Entry& e) { e.setAt(2, ""); }, "title=Alpha;year=2001;pages=;"},
        {"unset the first", [](Entry& e) { e.unset("title"); }, "year=2001;pages=1--2;"},
        {"unset the last", [](Entry& e) { e.unset("pages"); }, "title=Alpha;year=2001;"},
        {"unset then set", [](Entry& e) { e.unset("year"); e.set("year", "3"); }, "title=Alpha;pages=1--2;year=3;"},
    };
    auto fieldText = [](const Entry& e) {
        std::string out;
        // Joins each field as name=value; so that a whole field list, order included, compares as
        // one string.
        for (const auto f : e.fields()) out += std::string(f.name) + "=" + std::string(f.value) + ";";
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shelf s = parsed(text);
        ASSERT_EQ(s.entries.size(), 2u);
        const Entry copy = s.entries[0];
        c.change(s.entries[0]);
        EXPECT_EQ(fieldText(s.entries[0]), c.fields);
        EXPECT_EQ(fieldText(copy), "title=Alpha;year=2001;pages=1--2;");
        EXPECT_EQ(fieldText(s.entries[1]), "title=Beta;year=2002;");
        // Assigning the copy back undoes the change, so the written text is the original byte for
        // byte again.
        s.entries[0] = copy;
        EXPECT_EQ(s.serialize(), text);
    }
}

// Field names of any length, fields on lines indented in any way the reader
// takes, and a last line without its line end are read whole, and a text
// as the writer writes it comes back byte for byte.
TEST(ShelfText, LongNamesAndOddIndentsReadWhole) {
    // Names around 255 bytes long, and two 300-byte names that differ only in their last byte,
    // check that names are stored and compared whole.
    const std::string n254(254, 'a'), n255(255, 'a'), n300 = std::string(299, 'a') + "b";
    std::string text = "zemlo cite 1\n";
    for (int i = 0; i < 50; ++i)
        text += "\nentry k" + std::to_string(i) + "\n  @type misc\n  " + n254 + " = v" + std::to_string(i) + "\n  " +
                n255 + " = w\n  " + n300 + " = x\n  " + n300.substr(0, 299) + "c = y\n  title = t\n";
    Shelf s = parsed(text);
    ASSERT_EQ(s.entries.size(), 50u);
    for (const Entry& e : s.entries) {
        ASSERT_EQ(e.fields().size(), 5u);
        EXPECT_EQ(e.fields()[0].name, n254);
        EXPECT_EQ(e.fields()[1].name, n255);
        EXPECT_EQ(e.fields()[2].name, n300);
        EXPECT_EQ(e.get(n255), "w");
        EXPECT_EQ(e.get(n300), "x");
        EXPECT_EQ(e.get(n300.substr(0, 299) + "c"), "y");
        EXPECT_EQ(e.get("title"), "t");
    }
    EXPECT_EQ(s.entries[49].get(n254), "v49");
    EXPECT_EQ(s.serialize(), text);

    // Indents of a tab, one blank, four blanks and a blank-tab mix are all taken, and the last
    // line has no line end.
    Shelf odd = parsed(
        "zemlo cite 1\n\nentry a\n\tyear = 1\n month = 2\n    volume = 3\n\t@tag t\n   @read\n  @type book\n"
        "\nentry b\n \t number = 4\n  pages = 5");
    ASSERT_EQ(odd.entries.size(), 2u);
    const Entry& a = odd.entries[0];
    EXPECT_EQ(a.get("year"), "1");
    EXPECT_EQ(a.get("month"), "2");
    EXPECT_EQ(a.get("volume"), "3");
    EXPECT_EQ(a.tags, (Strings{"t"}));
    EXPECT_TRUE(a.read);
    EXPECT_EQ(a.type, "book");
    EXPECT_EQ(odd.entries[1].get("number"), "4");
    EXPECT_EQ(odd.entries[1].get("pages"), "5");
}

TEST(ShelfText, PreamblesAreTopLevelLinesAfterTheTitle) {
    Shelf s = sample();
    // addPreambles keeps the first of two equal preambles and skips the empty one.
    s.addPreambles({"\\input tugboat.def", "\\def\\a{x\ny}", "\\input tugboat.def", ""});
    EXPECT_EQ(s.preambles, (Strings{"\\input tugboat.def", "\\def\\a{x\ny}"}));
    const std::string text = s.serialize();
    // Preamble lines come after the title and before the first entry, and the line break inside a
    // preamble is written as a space.
    EXPECT_EQ(text.substr(0, text.find("\nentry ")),
              "zemlo cite 1\ntitle My papers\npreamble \\input tugboat.def\npreamble \\def\\a{x y}\n");
    Shelf back = parsed(text);
    EXPECT_EQ(back.preambles, (Strings{"\\input tugboat.def", "\\def\\a{x y}"}));
    EXPECT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.serialize(), text);

    // A shelf written before preambles were kept reads as it always did,
    // and a preamble line anywhere ends the block before it.
    Shelf old = parsed("zemlo cite 1\n\nentry a\n  title = T\npreamble \\relax\n  year = 2000\n");
    EXPECT_EQ(old.preambles, Strings{"\\relax"});
    ASSERT_EQ(old.entries.size(), 1u);
    EXPECT_FALSE(old.entries[0].has("year"));
    EXPECT_TRUE(parsed("zemlo cite 1\nentry a\n").preambles.empty());
    // Reading replaces what was there.
    std::string err;
    ASSERT_TRUE(back.parse("zemlo cite 1\n", err));
    EXPECT_TRUE(back.preambles.empty());
}
