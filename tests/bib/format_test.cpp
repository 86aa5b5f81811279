// Formatted references in the three styles: the full example, missing
// authors, editors standing in, long author lists, and the parts that are
// shown only together with others.
#include "bib/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zemlo::Entry;
using zemlo::bib::format;
using zemlo::bib::Style;

namespace {

Entry makeEntry(std::vector<std::pair<std::string, std::string>> fields) {
    Entry e;
    for (auto& [n, v] : fields) e.set(n, v);
    return e;
}

const std::string kLink = std::string(zemlo::bib::kDoiResolver) + "10.1/x";

TEST(BibFormat, FullReferenceInEveryStyle) {
    Entry e = makeEntry({{"author", "Lind, Mia and Holm, Per"},
                         {"year", "2020"},
                         {"title", "A {Short} study"},
                         {"journal", "Ark. J."},
                         {"volume", "12"},
                         {"number", "3"},
                         {"pages", "1--10"},
                         {"doi", "10.1/x"}});
    struct Case {
        Style style;
        long number;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Style::AuthorYear, 0, "Lind, M. and Holm, P. (2020). A Short study. Ark. J. 12(3), 1–10. " + kLink},
        {Style::AuthorYear, 7, "Lind, M. and Holm, P. (2020). A Short study. Ark. J. 12(3), 1–10. " + kLink},
        {Style::Numeric, 4, "[4] Lind, M. and Holm, P. A Short study. Ark. J. 12(3), 1–10. 2020. " + kLink},
        {Style::Numeric, 0, "Lind, M. and Holm, P. A Short study. Ark. J. 12(3), 1–10. 2020. " + kLink},
        {Style::Numeric, -3, "Lind, M. and Holm, P. A Short study. Ark. J. 12(3), 1–10. 2020. " + kLink},
        {Style::Short, 4, "Lind, M. and Holm, P. (2020)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format(e, c.style, c.number), c.text);
    }
    EXPECT_EQ(kLink.rfind("https://", 0), 0u);
}

TEST(BibFormat, MissingAuthors) {
    Entry dated = makeEntry({{"title", "Tables"}, {"year", "2020"}});
    Entry undated = makeEntry({{"title", "Tables"}});
    EXPECT_EQ(format(dated, Style::AuthorYear, 0), "Anon. (2020). Tables.");
    EXPECT_EQ(format(undated, Style::AuthorYear, 0), "Anon. Tables.");
    EXPECT_EQ(format(dated, Style::Numeric, 2), "[2] Anon. Tables. 2020.");
    EXPECT_EQ(format(dated, Style::Short, 0), "Anon. (2020)");
    EXPECT_EQ(format(undated, Style::Short, 0), "Anon.");

    // Editors stand in, without a marker; an empty author field counts as none.
    Entry edited = makeEntry({{"author", ""}, {"editor", "Weiss, Otto"}, {"year", "1999"}});
    EXPECT_EQ(format(edited, Style::AuthorYear, 0), "Weiss, O. (1999).");
    EXPECT_EQ(format(edited, Style::Short, 0), "Weiss, O. (1999)");
}

TEST(BibFormat, LongAuthorLists) {
    Entry seven = makeEntry({{"author", "A, Ann and B, Bo and C, Cy and D, Di and E, Ed and F, Fay and G, Gus"}});
    EXPECT_EQ(format(seven, Style::AuthorYear, 0),
              "A, A., B, B., C, C., D, D., E, E., F, F. et al.");
    Entry six = makeEntry({{"author", "A, Ann and B, Bo and C, Cy and D, Di and E, Ed and F, Fay"}});
    EXPECT_EQ(format(six, Style::AuthorYear, 0), "A, A., B, B., C, C., D, D., E, E. and F, F.");

    Entry three = makeEntry({{"author", "Pieter van Dorn and B, Bo and C, Cy"}, {"year", "2001"}});
    EXPECT_EQ(format(three, Style::Short, 0), "Dorn et al. (2001)");
    Entry two = makeEntry({{"author", "Pieter van Dorn and {\\'E}mile Varga"}});
    EXPECT_EQ(format(two, Style::Short, 0), "van Dorn, P. and Varga, É.");
}

TEST(BibFormat, PartsShownOnlyWithOthers) {
    // Only a DOI: the author part, ". " and the link.
    Entry doiOnly = makeEntry({{"author", "Kos, Ana"}, {"doi", "10.1/x"}});
    EXPECT_EQ(format(doiOnly, Style::AuthorYear, 0), "Kos, A. " + kLink);

    // Volume, number and pages need a venue.
    Entry noVenue = makeEntry({{"author", "Kos, Ana"}, {"title", "T"}, {"volume", "3"},
                               {"number", "4"}, {"pages", "5--6"}});
    EXPECT_EQ(format(noVenue, Style::AuthorYear, 0), "Kos, A. T.");

    // The venue falls back along journal, journaltitle, booktitle, ... and is
    // displayed; a URL is used when there is no DOI.
    Entry venue = makeEntry({{"author", "Kos, Ana"}, {"journal", ""}, {"booktitle", "Proc. {\\\"O}land"},
                             {"pages", "7"}, {"url", "https://example.org/p"}});
    EXPECT_EQ(format(venue, Style::Numeric, 1), "[1] Kos, A. Proc. Öland, 7. https://example.org/p");

    // The DOI wins over the URL; the title is displayed.
    Entry both = makeEntry({{"author", "Kos, Ana"}, {"title", "Caf\\'e {DNA}"}, {"doi", "10.1/x"},
                            {"url", "https://example.org/p"}});
    EXPECT_EQ(format(both, Style::AuthorYear, 0), "Kos, A. Café DNA. " + kLink);
}

TEST(BibFormat, NoPartEndsInTwoFullStops) {
    // Each part closes with one full stop, or with none when it ends in a
    // full stop, a question, an exclamation or an ellipsis of its own.
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{{"title", "Tables."}, {"journal", "Ark. J."}}, "Anon. Tables. Ark. J."},
        {{{"author", "Kos, Ana"}, {"title", "Is it true?"}, {"journal", "Q"}}, "Kos, A. Is it true? Q."},
        {{{"author", "Kos, Ana"}, {"title", "Stop!"}}, "Kos, A. Stop!"},
        {{{"author", "Kos, Ana"}, {"title", "To be continued…"}}, "Kos, A. To be continued…"},
        {{{"author", "Kos, Ana"}, {"title", "Version 2.0"}, {"year", "2001"}}, "Kos, A. (2001). Version 2.0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Entry e;
        for (const auto& [n, v] : c.fields) e.set(n, v);
        EXPECT_EQ(format(e, Style::AuthorYear, 0), c.text);
    }
}

TEST(BibFormat, ADoiStoredAsALinkIsLinkedOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"10.1/x", kLink},
        {"https://doi.org/10.1/x", kLink},
        {"http://dx.doi.org/10.1/x", kLink},
        {"HTTPS://DOI.ORG/10.1/x", kLink},
        {" doi:10.1/x ", kLink},
        {"DOI: 10.1/x", kLink},
        // A link to somewhere else is printed as it is, not put behind the resolver.
        {"https://example.org/10.1/x", "https://example.org/10.1/x"},
    };
    for (const auto& [doi, link] : cases) {
        SCOPED_TRACE(doi);
        const Entry e = makeEntry({{"author", "Kos, Ana"}, {"doi", doi}});
        EXPECT_EQ(format(e, Style::AuthorYear, 0), "Kos, A. " + link);
    }
    EXPECT_EQ(zemlo::bib::bareDoi("https://dx.doi.org/10.1002/(SICI)1097"), "10.1002/(SICI)1097");
}

TEST(BibFormat, ABooktitleRepeatingTheTitleIsNotItsVenue) {
    // xampl.bib's whole-collection: a book whose booktitle is its title.
    Entry book = makeEntry({{"editor", "Lipcoll, David J."},
                            {"title", "High Speed Computer and Algorithm Organization"},
                            {"booktitle", "High Speed Computer and Algorithm Organization"},
                            {"number", "23"},
                            {"year", "1977"}});
    book.type = "book";
    EXPECT_EQ(format(book, Style::AuthorYear, 0), "Lipcoll, D. J. (1977). High Speed Computer and Algorithm Organization.");
    // The next venue stands in; case, braces and a final full stop do not make a difference.
    book.set("booktitle", "{HIGH} speed computer and algorithm organization.");
    book.set("publisher", "Academic Press");
    EXPECT_EQ(format(book, Style::AuthorYear, 0),
              "Lipcoll, D. J. (1977). High Speed Computer and Algorithm Organization. Academic Press(23).");
    // A chapter in a book of another title keeps it.
    Entry chapter = makeEntry({{"author", "Kos, Ana"}, {"title", "Part"}, {"booktitle", "Whole"}});
    EXPECT_EQ(format(chapter, Style::AuthorYear, 0), "Kos, A. Part. Whole.");
}

}  // namespace
