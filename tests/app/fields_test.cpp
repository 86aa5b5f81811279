// The field rows of the detail pane, the field editor's Tab cycle, and the
// year and date kept in step when either is set (by the editor or ":set").
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/fields.h"

namespace zemlo {
namespace {

using Names = std::vector<std::string>;

Entry biblatexEntry() {
    Entry e;
    e.key = "Thanh:TB18";
    e.type = "inproceedings";
    e.set("title", "Micro-typography");
    e.set("author", "Thanh, Han The");
    e.set("location", "Brno");
    e.set("date", "1998-05-03");
    e.set("maintitle", "Collected papers");
    e.set("annotation", "read twice");
    e.set("year", "1998");
    e.set("editor", "Ed, Itor");
    return e;
}

TEST(FieldRows, EveryStoredFieldIsARowCommonOnesFirst) {
    EXPECT_EQ(fields::rows(biblatexEntry()),
              (Names{"year", "date", "location", "maintitle", "annotation", "editor"}));
    // Without an author the editor stands for the authors and is no row.
    Entry edited;
    edited.set("editor", "Ed, Itor");
    edited.set("booktitle", "Proceedings");
    edited.set("pages", "1--2");
    EXPECT_EQ(fields::rows(edited), (Names{"booktitle", "pages"}));
    EXPECT_TRUE(fields::rows(Entry{}).empty());
}

TEST(FieldRows, TabWalksTheRowsThenOffersBothDialectsCommonFields) {
    const Entry e = biblatexEntry();
    Names walked = {"author"};
    for (int i = 0; i < 40 && (walked.size() == 1 || walked.back() != "author"); ++i)
        walked.push_back(fields::next(e, walked.back()));
    ASSERT_EQ(walked.back(), "author");  // it wraps
    walked.pop_back();
    const Names start = {"author", "title", "year", "date", "location", "maintitle", "annotation", "editor"};
    ASSERT_GE(walked.size(), start.size());
    EXPECT_EQ(Names(walked.begin(), walked.begin() + std::ptrdiff_t(start.size())), start);
    // Then what the entry lacks, from both dialects, each once.
    for (const char* name : {"journal", "journaltitle", "booktitle", "publisher", "address", "pages", "doi",
                             "url", "isbn", "note", "abstract", "keywords"})
        EXPECT_EQ(std::count(walked.begin(), walked.end(), name), 1) << name;
    EXPECT_EQ(std::count(walked.begin(), walked.end(), "location"), 1);
    // A field outside the cycle goes on with the author.
    EXPECT_EQ(fields::next(e, "@type"), "author");
    EXPECT_EQ(fields::next(e, "@notes"), "author");
}

TEST(YearAndDate, SettingOneKeepsTheOtherInStep) {
    struct Case {
        const char* year;  // nullptr: no year field
        const char* date;  // nullptr: no date field
        const char* set;   // the field just set
        const char* wantYear;
        const char* wantDate;
    };
    const Case cases[] = {
        {"2001", "1998-05-03", "year", "2001", "2001-05-03"},   // month and day kept
        {"2001", "1998/2000", "year", "2001", "2001/2000"},
        {"2001", "spring 1998", "year", "2001", "2001"},        // not a date that starts with its year
        {"1998", "1998-05-03", "year", "1998", "1998-05-03"},   // already in step
        {"forthcoming", "1998-05-03", "year", "forthcoming", "1998-05-03"},  // no year to take
        {"2001", nullptr, "year", "2001", nullptr},            // no date: nothing to keep
        {"1998", "2005-01", "date", "2005", "2005-01"},
        {"{1998}", "2005", "date", "2005", "2005"},
        {nullptr, "2005-01", "date", nullptr, "2005-01"},      // the year comes from the date anyway
        {"1998", "n.d.", "date", "1998", "n.d."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + (c.year ? c.year : "-") + " " + (c.date ? c.date : "-"));
        Entry e;
        if (c.year) e.set("year", c.year);
        if (c.date) e.set("date", c.date);
        fields::keepYearAndDate(e, c.set);
        EXPECT_EQ(e.has("year"), c.wantYear != nullptr);
        EXPECT_EQ(e.has("date"), c.wantDate != nullptr);
        if (c.wantYear) {
            EXPECT_EQ(std::string(e.get("year")), c.wantYear);
        }
        if (c.wantDate) {
            EXPECT_EQ(std::string(e.get("date")), c.wantDate);
        }
    }
}

// The window's ways of setting a field both keep the two in step, as one
// undoable step.
TEST(YearAndDate, SetCommandAndFieldEditorKeepThemInStep) {
    App app;
    Entry e = biblatexEntry();
    app.shelf.add(std::move(e));
    app.refilter();
    app.exCommand("set year 2003");
    const Entry* got = app.shelf.find("Thanh:TB18");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got->get("date")), "2003-05-03");
    EXPECT_EQ(got->year(), "2003");

    app.beginEdit("date");
    app.editText = "2010-02";
    app.editCaret = app.editText.size();
    app.commitEdit();
    got = app.shelf.find("Thanh:TB18");
    EXPECT_EQ(std::string(got->get("year")), "2010");

    app.doUndo();
    got = app.shelf.find("Thanh:TB18");
    EXPECT_EQ(std::string(got->get("year")), "2003");
    EXPECT_EQ(std::string(got->get("date")), "2003-05-03");
}

}  // namespace
}  // namespace zemlo
