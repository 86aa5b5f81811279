// Splitting BibTeX name lists, initials, author lines and the entry's
// derived surname values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bib/names.h"
#include "bib/latex.h"
#include "bib/reader.h"
#include "bib/entry.h"
#include "library/shelf.h"
#include "support/testutil.h"

using zemlo::Entry;
using zemlo::bib::escape;
using zemlo::bib::joinAuthors;
using zemlo::bib::Name;
using zemlo::bib::parseNames;

namespace {

// first | von | last | jr, one string per name, for readable tables.
std::vector<std::string> parts(std::string_view text) {
    // Joining the four parts with "|" keeps empty parts visible, so "||Plato|" means no first, no
    // von, last "Plato" and no jr; names stay in the order parseNames returns them.
    std::vector<std::string> out;
    for (const Name& n : parseNames(text)) out.push_back(n.first + "|" + n.von + "|" + n.last + "|" + n.jr);
    return out;
}

// Builds a Name without setting jr, so joinAuthors can be given exact parts without going through
// parseNames.
Name name(std::string first, std::string von, std::string last) {
    Name n;
    n.first = std::move(first);
    n.von = std::move(von);
    n.last = std::move(last);
    return n;
}

// An entry with one field only, so firstSurname and authorsShort are checked on one author or
// editor field at a time.
Entry withField(const std::string& field, const std::string& value) {
    Entry e;
    e.set(field, value);
    return e;
}

}  // namespace

// Each case pairs an input with its expected names in parts() form; an empty list means the input
// names nobody, as for whitespace alone or a bare " and ".
TEST(ParseNames, FormsParticlesAndSplitting) {
    struct Case {
        std::string in;
        std::vector<std::string> names;
    };
    // With commas, "Marsh, Jr, Otto" reads as last, jr, then first, and "Marsh, Jr, Otto, Extra"
    // shows a fourth comma piece is dropped; ", Mira" gives a first name with no last part.
    const std::vector<Case> cases = {
        {"", {}},
        {" and ", {}},
        {" \t\n", {}},
        {"Quill, Ada B.", {"Ada B.||Quill|"}},
        {"Pieter van Dorn", {"Pieter|van|Dorn|"}},
        {"Marsh, Jr, Otto", {"Otto||Marsh|Jr"}},
        {"Marsh, Jr, Otto, Extra", {"Otto||Marsh|Jr"}},
        // braces protect spaces, commas and " and "
        {"{Fell and Rook}", {"||Fell and Rook|"}},
        {"A and B and C", {"||A|", "||B|", "||C|"}},
        // "and" splits in any letter case and between any whitespace
        {"Smith AND Jones", {"||Smith|", "||Jones|"}},
        {"Ann And Bo", {"||Ann|", "||Bo|"}},
        {"Ann\tand Bo", {"||Ann|", "||Bo|"}},
        {"Ann~and Bo", {"Ann|and|Bo|"}},
        {"Sandy Anderson and Band", {"Sandy||Anderson|", "||Band|"}},
        {", Mira", {"Mira|||"}},
        {"{\\'E}mile Varga", {"Émile||Varga|"}},
        // the comma forms find the von part in the first piece
        {"van Beethoven, Ludwig", {"Ludwig|van|Beethoven|"}},
        {"De la Fontaine, Jean", {"Jean|De la|Fontaine|"}},
        {"Van Beethoven, Ludwig", {"Ludwig||Van Beethoven|"}},
        {"de la Vall{\\'e}e Poussin, Jr, Charles Louis", {"Charles Louis|de la|Vallée Poussin|Jr"}},
        {"jean paul Orvin", {"|jean paul|Orvin|"}},
        // von runs to the last lower-case word before the final one
        {"Jean Louis de la Vallée Morin", {"Jean Louis|de la|Vallée Morin|"}},
        {"Ludwig van der Beethoven Smith", {"Ludwig|van der|Beethoven Smith|"}},
        {"Jean de la fontaine", {"Jean|de la|fontaine|"}},
        {"Charles Louis Xavier Joseph de la Vall{\\'e}e Poussin",
         {"Charles Louis Xavier Joseph|de la|Vallée Poussin|"}},
        {"{van} Dorn", {"van||Dorn|"}},
        {"Ludwig {v}an Beethoven", {"Ludwig|van|Beethoven|"}},
        {"Plato", {"||Plato|"}},
        {"A, {B, C}", {"B, C||A|"}},
        {"  Ada   Quill  and \n Bo\t Lind ", {"Ada||Quill|", "Bo||Lind|"}},
        {"D{\\\"u}rst, Martin and {\\v{C}}apek, Karel", {"Martin||Dürst|", "Karel||Čapek|"}},
        {"{} and Bo and ,", {"||Bo|"}},
        {"A and and B", {"||A|", "||B|"}},
        // unbalanced braces keep " and " from splitting
        {"A } and B", {"A|and|B|"}},
        {"{A and B", {"||A and B|"}},
    };
    // The input goes into the failure message so a failing row can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(parts(c.in), c.names) << "input: " << c.in;
}

TEST(ParseNames, HugeAndMalformedInput) {
    std::string many;
    // Only the first name lacks the leading " and ", so the string holds exactly 100000 names; the
    // count shows none was lost or merged.
    for (int i = 0; i < 100000; ++i) many += i ? " and Lind, M." : "Lind, M.";
    const std::vector<Name> names = parseNames(many);
    ASSERT_EQ(names.size(), 100000u);
    EXPECT_EQ(names.back().last, "Lind");

    // A million opening braces never close, so the " and " after them does not split; the braces
    // do not appear in the result, and "and x" becomes the last part.
    EXPECT_EQ(parts(std::string(1 << 20, '{') + " and x"), std::vector<std::string>{"||and x|"});
    // The surplus closing braces are dropped, leaving "X" as first and "y" as last.
    EXPECT_EQ(parts("X " + std::string(1 << 20, '}') + " y"), std::vector<std::string>{"X||y|"});
    // Hyphens separate words, so the lower-case "a" between the hyphen runs becomes the von part
    // and "B" the last part.
    EXPECT_EQ(parts(std::string(1 << 19, '-') + "a-" + std::string(1 << 19, '-') + "B"),
              std::vector<std::string>{"|a|B|"});
    // A text made only of commas names nobody.
    EXPECT_EQ(parseNames(std::string(1 << 20, ',')).size(), 0u);
    // A million-byte word before " B" still yields exactly one name; only the count is checked.
    EXPECT_EQ(parts(std::string(1 << 20, 'a') + " B").size(), 1u);
    // The raw bytes before the comma are kept unchanged as the last part, and the lone backslash
    // after the comma leaves the first part empty.
    EXPECT_EQ(parts("\xff\xfe, \\"), std::vector<std::string>{"||\xff\xfe|"});
}

// Braces group words the way BibTeX reads them, and a braced special
// character counts by its letter when particles are told from names.
TEST(ParseNames, BracesHyphensAndSpecialCharacters) {
    struct Case {
        std::string in;
        std::vector<std::string> names;
    };
    // "Jan ōsz Bar" against "Jan Ōsz Bar" shows that the case test also covers letters typed
    // directly outside ASCII: a lower-case word becomes von, an upper-case one joins the first
    // names.
    const std::vector<Case> cases = {
        {"Paco {La Bruna}", {"Paco||La Bruna|"}},
        {"{Bell, II}", {"||Bell, II|"}},
        {"{TUG DVI Driver Standards Committee}", {"||TUG DVI Driver Standards Committee|"}},
        {"Fran{\\c c}ois {\\AA}ngstr{\\\"o}m", {"François||Ångström|"}},
        {"Fran{\\c{c}}ois L. {\\O}stergaard", {"François L.||Østergaard|"}},
        {"Jan {\\o}sten Hansen", {"Jan|østen|Hansen|"}},
        {"{\\\"o}sterberg Anna", {"|österberg|Anna|"}},
        {"Jean {\\relax de} Tour", {"Jean|de|Tour|"}},
        {"A. B. {\\MakeLowercase{X}}yz Foo", {"A. B. Xyz||Foo|"}},
        {"Ola 1st Bar", {"Ola|1st|Bar|"}},
        {"Gerard 't Hooft", {"Gerard|'t|Hooft|"}},
        {"Jan ōsz Bar", {"Jan|ōsz|Bar|"}},
        {"Jan Ōsz Bar", {"Jan Ōsz||Bar|"}},
        {"{\\'E}mile d'Alembert", {"Émile||d'Alembert|"}},
        // hyphens and ties separate words; a surname takes in the words
        // hyphenated to it when there is no particle
        {"Ana G{\\'o}mez-P{\\'e}rez", {"Ana||Gómez-Pérez|"}},
        {"Hans-Peter Schmidt-M{\\\"u}ller", {"Hans-Peter||Schmidt-Müller|"}},
        {"Jean-paul Tour", {"Jean|paul|Tour|"}},
        {"Per~Brinch Hansen", {"Per Brinch||Hansen|"}},
        {"Jean~de~la~Fontaine", {"Jean|de la|Fontaine|"}},
        {"A -- B", {"A||B|"}},
        {"Kent,", {"||Kent|"}},
        {"von Nobody", {"|von|Nobody|"}},
        {"von", {"||von|"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parts(c.in), c.names) << "input: " << c.in;
}

// A name as a person types it (or as it comes out of a PDF) is stored
// through escape; it must still split, sort and key by its real surname.
TEST(ParseNames, TypedNamesKeepTheirSurname) {
    // key is the citation key expected from Shelf::makeKey: the surname folded to lower-case
    // ASCII, then the year, then the first title word, e.g. "Ærøskøbing" gives
    // "aeroskobing2020deep".
    struct Case {
        std::string typed, first, last, key;
    };
    const std::vector<Case> cases = {
        {"Arne Jørgensen", "Arne", "Jørgensen", "jorgensen2020deep"},
        {"Anders Ångström", "Anders", "Ångström", "angstrom2020deep"},
        {"Søren Kierkegaard", "Søren", "Kierkegaard", "kierkegaard2020deep"},
        {"François Ærøskøbing", "François", "Ærøskøbing", "aeroskobing2020deep"},
        {"Jürgen Groß", "Jürgen", "Groß", "gross2020deep"},
        {"Antonín Dvořák", "Antonín", "Dvořák", "dvorak2020deep"},
        {"Émile Ødegård", "Émile", "Ødegård", "odegard2020deep"},
    };
    for (const Case& c : cases) {
        // The typed text is turned into markup by escape, and parseNames is expected to give back
        // the typed characters, so both parts are compared with the typed strings.
        const std::vector<Name> names = parseNames(escape(c.typed));
        ASSERT_EQ(names.size(), 1u) << c.typed;
        EXPECT_EQ(names[0].first, c.first) << escape(c.typed);
        EXPECT_EQ(names[0].von, "") << escape(c.typed);
        EXPECT_EQ(names[0].last, c.last) << escape(c.typed);

        // The same escaped author is stored on an entry to show that firstSurname and makeKey work
        // from the display surname; year and title are set because the key uses both.
        Entry e;
        e.set("author", escape(c.typed));
        e.set("year", "2020");
        e.set("title", "Deep Learning");
        EXPECT_EQ(e.firstSurname(), c.last);
        EXPECT_EQ(zemlo::Shelf().makeKey(e, ""), c.key);
    }
    // A comma form and a plain form with a particle in one string; joinAuthors writes each as "von
    // Last, I.", so "van" stays in front of "Beethoven".
    const std::vector<Name> two = parseNames(escape("Jørgensen, Arne and Ludwig van Beethoven"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(joinAuthors(two, 6), "Jørgensen, A. and van Beethoven, L.");
}

// Names in TeX Live's bibliographies, read from the files as a user would
// import them; each checked against what BibTeX itself makes of it.
TEST(ParseNames, TexLiveBibliographies) {
    // The files are read from an installed TeX Live tree; the test is skipped when the first file
    // is missing, and any file that fails to parse stops it.
    const std::string root = "/usr/share/texlive/texmf-dist/bibtex/bib/";
    if (!testutil::fileExists(root + "beebe/tugboat.bib")) GTEST_SKIP() << "texlive-bibtex-extra not installed";
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::string error;
    for (const char* file : {"beebe/tugboat.bib", "beebe/texnique.bib", "beebe/typeset.bib",
                             "biblatex/biblatex/biblatex-examples.bib"})
        ASSERT_TRUE(zemlo::bib::parse(testutil::readFile(root + file), entries, warnings, error)) << error;

    // names counts every author and editor name, and particles counts those with a von part; the
    // lower bounds at the end show the files were really read.
    std::size_t names = 0;
    std::size_t particles = 0;
    for (const Entry& e : entries) {
        for (const char* field : {"author", "editor"}) {
            for (const Name& n : parseNames(e.get(field))) {
                ++names;
                particles += !n.von.empty();
                // Every part is display text: no markup is left over.
                for (const std::string* part : {&n.first, &n.von, &n.last, &n.jr}) {
                    EXPECT_EQ(part->find_first_of("\\{}"), std::string::npos) << *part;
                    // Running display on a part must change nothing, so no markup is left that
                    // display would still rewrite.
                    EXPECT_EQ(*part, zemlo::bib::display(*part));
                }
                // Each name must keep a last or a von part.
                EXPECT_FALSE(n.last.empty() && n.von.empty()) << e.key << ": " << e.get(field);
            }
        }
    }
    EXPECT_GT(names, 5000u);
    EXPECT_GT(particles, 20u);

    // Values as these files hold them, with BibTeX's own split.
    const std::vector<std::pair<std::string, std::vector<std::string>>> known = {
        {"Edwin V. {Bell, II}", {"Edwin V.||Bell, II|"}},
        {"{TUG {\\sltt DVI} Driver Standards Committee}", {"||TUG DVI Driver Standards Committee|"}},
        {"{\\LaTeX} {Project Team}", {"LaTeX||Project Team|"}},
        {"Fran{\\c{c}}ois Jalbert", {"François||Jalbert|"}},
        {"Paulo {Ney de Souza}", {"Paulo||Ney de Souza|"}},
        {"A. J. {Van Haagen}", {"A. J.||Van Haagen|"}},
        {"Don {De Smet}", {"Don||De Smet|"}},
        {"Allen R. {Dyer, Esquire}", {"Allen R.||Dyer, Esquire|"}},
    };
    // Each value is first searched for as a substring of an author or editor field, so the table
    // stays tied to the files, then split and compared with BibTeX's result.
    for (const auto& [value, want] : known) {
        bool found = false;
        for (const Entry& e : entries)
            for (const char* field : {"author", "editor"})
                if (e.get(field).find(value) != std::string::npos) found = true;
        EXPECT_TRUE(found) << value << " is not in the files";
        EXPECT_EQ(parts(value), want);
    }
}

// initials takes the first character of each whitespace-separated word of the first name and adds
// a period; "Jean-Paul" gives only "J.", runs of spaces and tabs add no empty initials, and an
// empty first name gives an empty string.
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

// joinAuthors writes "von Last, I." for each name, with commas and " and " before the last one;
// above the limit it shows the first limit names followed by " et al." and no " and ".
TEST(JoinAuthors, ShownNamesAndEtAl) {
    const std::vector<Name> seven = {name("Maj", "", "Lind"), name("Per", "", "Lind"), name("Frej", "", "Holm"),
                                     name("A", "", "B"),      name("C", "", "D"),      name("E", "", "F"),
                                     name("G", "", "H")};
    // The first k of the seven names, with k at most 7.
    auto first = [&](std::size_t k) { return std::vector<Name>(seven.begin(), seven.begin() + k); };
    EXPECT_EQ(joinAuthors({}, 6), "");
    EXPECT_EQ(joinAuthors(first(1), 6), "Lind, M.");
    EXPECT_EQ(joinAuthors(first(2), 6), "Lind, M. and Lind, P.");
    EXPECT_EQ(joinAuthors(first(3), 6), "Lind, M., Lind, P. and Holm, F.");
    // Three names at a limit of three are all shown, so " et al." starts only past the limit.
    EXPECT_EQ(joinAuthors(first(3), 3), "Lind, M., Lind, P. and Holm, F.");
    EXPECT_EQ(joinAuthors(seven, 6), "Lind, M., Lind, P., Holm, F., B, A., D, C., F, E. et al.");
    // A name with no first part is written as its last part alone, with no comma or initials.
    EXPECT_EQ(joinAuthors(parseNames("A and B and C"), 2), "A, B et al.");
    // The jr part is not written: "Marsh, Jr, Otto" comes out as "Marsh, O.".
    EXPECT_EQ(joinAuthors(parseNames("Pieter van Dorn and Marsh, Jr, Otto"), 6), "van Dorn, P. and Marsh, O.");
    // This name parses with an empty first part and von "jean paul", so it is written as "jean
    // paul Orvin" with no comma.
    EXPECT_EQ(joinAuthors(parseNames("jean paul Orvin"), 6), "jean paul Orvin");
}

// firstSurname gives the von and last parts of the first author, uses the editor field when there
// is no author, and gives an empty string for an entry with neither.
TEST(EntryNames, FirstSurnameAndAuthorsShort) {
    EXPECT_EQ(withField("author", "van Beethoven, Ludwig").firstSurname(), "van Beethoven");
    EXPECT_EQ(withField("author", "Pieter van Dorn and Ada Quill").firstSurname(), "van Dorn");
    EXPECT_EQ(withField("author", "{\\'E}mile D{\\\"u}rst").firstSurname(), "Dürst");
    EXPECT_EQ(withField("editor", "Ada Quill").firstSurname(), "Quill");
    EXPECT_EQ(Entry().firstSurname(), "");

    struct Case {
        std::string field, value, want;
    };
    // authorsShort uses last parts without von: two names are joined by " and ", three by commas,
    // four or five become the first last part and " et al.", and an entry without people gives an
    // empty string.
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
