// Splitting BibTeX name lists, initials, author lines and the entry's
// derived surname values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bib/names.h"
#include "library/entry.h"

using zemlo::Entry;
using zemlo::bib::joinAuthors;
using zemlo::bib::Name;
using zemlo::bib::parseNames;

namespace {

// first | von | last | jr, one string per name, for readable tables.
std::vector<std::string> parts(std::string_view text) {
    std::vector<std::string> out;
    for (const Name& n : parseNames(text)) out.push_back(n.first + "|" + n.von + "|" + n.last + "|" + n.jr);
    return out;
}

Name name(std::string first, std::string von, std::string last) {
    Name n;
    n.first = std::move(first);
    n.von = std::move(von);
    n.last = std::move(last);
    return n;
}

Entry withField(const std::string& field, const std::string& value) {
    Entry e;
    e.set(field, value);
    return e;
}

}  // namespace

TEST(ParseNames, FormsParticlesAndSplitting) {
    struct Case {
        std::string in;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" and ", {}},
        {" \t\n", {}},
        {"Quill, Ada B.", {"Ada B.||Quill|"}},
        {"Pieter van Dorn", {"Pieter|van|Dorn|"}},
        {"Marsh, Jr, Otto", {"Otto||Marsh|Jr"}},
        {"Marsh, Jr, Otto, Extra", {"Otto||Marsh|Jr"}},
        {"{Fell and Rook}", {"Fell|and|Rook|"}},
        {"A and B and C", {"||A|", "||B|", "||C|"}},
        {"Smith AND Jones", {"Smith AND||Jones|"}},
        {"Ann And Bo", {"Ann And||Bo|"}},
        {"Ann\tand Bo", {"Ann|and|Bo|"}},
        {", Mira", {"Mira|||"}},
        {"{\\'E}mile Varga", {"Émile||Varga|"}},
        {"van Beethoven, Ludwig", {"Ludwig||van Beethoven|"}},
        {"jean paul Orvin", {"|jean paul|Orvin|"}},
        {"Jean Louis de la Vallée Morin", {"Jean Louis|de la Vallée|Morin|"}},
        {"{van} Dorn", {"van||Dorn|"}},
        {"Plato", {"||Plato|"}},
        {"A, {B, C}", {"B, C||A|"}},
        {"  Ada   Quill  and \n Bo\t Lind ", {"Ada||Quill|", "Bo||Lind|"}},
        {"D{\\\"u}rst, Martin and {\\v{C}}apek, Karel", {"Martin||Dürst|", "Karel||Čapek|"}},
        {"{} and Bo and ,", {"||Bo|"}},
        {"A and and B", {"||A|", "|and|B|"}},
        // unbalanced braces keep " and " from splitting
        {"A } and B", {"A|and|B|"}},
        {"{A and B", {"A|and|B|"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parts(c.in), c.names) << "input: " << c.in;
}

TEST(ParseNames, HugeAndMalformedInput) {
    std::string many;
    for (int i = 0; i < 100000; ++i) many += i ? " and Lind, M." : "Lind, M.";
    const std::vector<Name> names = parseNames(many);
    ASSERT_EQ(names.size(), 100000u);
    EXPECT_EQ(names.back().last, "Lind");

    EXPECT_EQ(parts(std::string(1 << 20, '{') + " and x"), std::vector<std::string>{"|and|x|"});
    EXPECT_EQ(parseNames(std::string(1 << 20, ',')).size(), 0u);
    EXPECT_EQ(parts(std::string(1 << 20, 'a') + " B").size(), 1u);
    EXPECT_EQ(parts("\xff\xfe, \\"), std::vector<std::string>{"||\xff\xfe|"});
}

TEST(Name, Initials) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"John Ronald", "J. R."},
        {"Ada B.", "A. B."},
        {"Jean-Paul", "J."},
        {"Émile", "É."},
        {"  Ølaf \t Ærø ", "Ø. Æ."},
        {"\xe2\x82\xac \xf0\x9d\x94\x84" "da", "\xe2\x82\xac. \xf0\x9d\x94\x84."},
        {"\xe2 \xf0\x9d", "\xe2. \xf0\x9d."},
        {"", ""},
    };
    for (const auto& [first, want] : cases) {
        Name n;
        n.first = first;
        EXPECT_EQ(n.initials(), want) << first;
    }
}

TEST(JoinAuthors, ShownNamesAndEtAl) {
    const std::vector<Name> seven = {name("Maj", "", "Lind"), name("Per", "", "Lind"), name("Frej", "", "Holm"),
                                     name("A", "", "B"),      name("C", "", "D"),      name("E", "", "F"),
                                     name("G", "", "H")};
    auto first = [&](std::size_t k) { return std::vector<Name>(seven.begin(), seven.begin() + k); };
    EXPECT_EQ(joinAuthors({}, 6), "");
    EXPECT_EQ(joinAuthors(first(1), 6), "Lind, M.");
    EXPECT_EQ(joinAuthors(first(2), 6), "Lind, M. and Lind, P.");
    EXPECT_EQ(joinAuthors(first(3), 6), "Lind, M., Lind, P. and Holm, F.");
    EXPECT_EQ(joinAuthors(first(3), 3), "Lind, M., Lind, P. and Holm, F.");
    EXPECT_EQ(joinAuthors(seven, 6), "Lind, M., Lind, P., Holm, F., B, A., D, C., F, E. et al.");
    EXPECT_EQ(joinAuthors(parseNames("A and B and C"), 2), "A, B et al.");
    EXPECT_EQ(joinAuthors(parseNames("Pieter van Dorn and Marsh, Jr, Otto"), 6), "van Dorn, P. and Marsh, O.");
    EXPECT_EQ(joinAuthors(parseNames("jean paul Orvin"), 6), "jean paul Orvin");
}

TEST(EntryNames, FirstSurnameAndAuthorsShort) {
    EXPECT_EQ(withField("author", "van Beethoven, Ludwig").firstSurname(), "van Beethoven");
    EXPECT_EQ(withField("author", "Pieter van Dorn and Ada Quill").firstSurname(), "van Dorn");
    EXPECT_EQ(withField("author", "{\\'E}mile D{\\\"u}rst").firstSurname(), "Dürst");
    EXPECT_EQ(withField("editor", "Ada Quill").firstSurname(), "Quill");
    EXPECT_EQ(Entry().firstSurname(), "");

    struct Case {
        std::string field, value, want;
    };
    const std::vector<Case> cases = {
        {"author", "Pieter van Dorn", "Dorn"},
        {"author", "A. One and B. Two", "One and Two"},
        {"author", "A. One and B. Two and C. Three", "One, Two, Three"},
        {"author", "A One and B Two and C Three and D Four and E Five", "One et al."},
        {"author", "A One and B Two and C Three and D Four", "One et al."},
        {"editor", "E. One and F. Two", "One and Two"},
        {"title", "No people", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(withField(c.field, c.value).authorsShort(), c.want) << c.value;

    // An author field that names nobody falls back to the editors.
    Entry e = withField("author", " and ");
    e.set("editor", "Ada Quill and Bo Lind");
    EXPECT_EQ(e.authorsShort(), "Quill and Lind");
    EXPECT_EQ(e.firstSurname(), "Quill");
}
