// Typed text stored by the one rule (kept when it is LaTeX, escaped
// otherwise) compiles: our export of such values goes through pdflatex with
// bibtex and with biber without an error, and bibtex reads a braced
// corporate author as one name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bib/entry.h"
#include "bib/typed.h"
#include "bib/writer.h"
#include "support/testutil.h"

namespace {

// What a person types, field by field.
struct Typed {
    const char* field;
    const char* text;
};

// Typed values of several kinds: a braced corporate name, TeX math mixed with bare ^ and ~, bare
// special characters with an unbalanced brace, already escaped LaTeX, and a plain year. Each is
// converted with fromTyped for its field before it is stored.
const std::vector<Typed> kTyped = {
    {"author", "{World Health Organization}"},
    {"title", "x^2 ~tilde and $\\alpha^2$ are typed"},
    {"note", "x^2 ~tilde"},
    {"journal", "R&D {Quarterly} #1: 50% off, $5 a copy, C:\\temp, a_b {c"},
    {"publisher", "$\\alpha^2$"},
    {"address", "Schr{\\\"o}dinger \\& Sons"},
    {"year", "2024"},
};

// Builds two entries. "typed" holds every kTyped value. "people" holds non-ASCII names, a braced
// group name and an underscore in a name, with a title of every TeX special character. Its journal
// and year are set directly, without fromTyped.
std::vector<zemlo::Entry> typedEntries() {
    std::vector<zemlo::Entry> entries;
    zemlo::Entry all;
    all.key = "typed";
    for (const Typed& t : kTyped) all.set(t.field, zemlo::bib::fromTyped(t.field, t.text));
    entries.push_back(all);
    zemlo::Entry people;
    people.key = "people";
    people.set("author", zemlo::bib::fromTyped("author", "Müller, Jürgen and {Ørsted Group} and Lee, A_B"));
    people.set("title", zemlo::bib::fromTyped("title", "Typed ~ ^ _ # % & $ \\ { } text"));
    people.set("journal", "J");
    people.set("year", "2020");
    entries.push_back(people);
    return entries;
}

// emit takes pointers. These point into entries and stay valid only while that vector lives
// unchanged.
std::vector<const zemlo::Entry*> pointers(const std::vector<zemlo::Entry>& entries) {
    std::vector<const zemlo::Entry*> out;
    for (const zemlo::Entry& e : entries) out.push_back(&e);
    return out;
}

// The lines of a TeX log that report an error.
std::string texErrors(const std::string& log) {
    // Splits the log at each newline, so a last line without one is still examined. A line is kept
    // when it begins with "! ", the way TeX opens an error message.
    std::string out;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.starts_with("! ")) out += line + "\n";
        start = end + 1;
    }
    return out;
}

// Runs the command through sh after changing into the temporary directory, so pdflatex, bibtex and
// biber read and write doc.aux, doc.log and doc.bbl there.
testutil::RunResult inDir(const testutil::TempDir& dir, const std::string& command) {
    return testutil::run({"sh", "-c", "cd '" + dir.path() + "' && " + command});
}

}  // namespace

TEST(TypedLatex, CompilesWithBibtex) {
    if (!testutil::haveTool("pdflatex") || !testutil::haveTool("bibtex")) GTEST_SKIP() << "no pdflatex or bibtex";
    testutil::TempDir dir;
    const std::vector<zemlo::Entry> entries = typedEntries();
    // false selects the classic BibTeX dialect.
    testutil::writeFile(dir / "refs.bib", zemlo::bib::emit(pointers(entries), false));
    testutil::writeFile(dir / "doc.tex",
                        "\\documentclass{article}\n\\begin{document}\n\\nocite{*}\n"
                        "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\end{document}\n");
    // nonstopmode with halt-on-error makes pdflatex exit non-zero at the first error instead of
    // waiting for input.
    const std::string latex = "pdflatex -interaction=nonstopmode -halt-on-error doc >/dev/null";
    // The order matters: the first run writes doc.aux with the \nocite{*} request, bibtex turns it
    // into doc.bbl, and the second run reads doc.bbl. The log checked afterwards is the second
    // run's.
    ASSERT_EQ(inDir(dir, latex).code, 0) << testutil::readFile(dir / "doc.log");
    const testutil::RunResult bibtex = inDir(dir, "bibtex doc");
    EXPECT_EQ(bibtex.code, 0) << bibtex.out;
    const testutil::RunResult second = inDir(dir, latex);
    const std::string log = testutil::readFile(dir / "doc.log");
    EXPECT_EQ(second.code, 0) << texErrors(log);
    // Also checked apart from the exit code, so any "! " line fails the test even when pdflatex
    // exits 0.
    EXPECT_EQ(texErrors(log), "");
    // The braced author stays one name: plain.bst prints it whole.
    const std::string bbl = testutil::readFile(dir / "doc.bbl");
    EXPECT_NE(bbl.find("World Health Organization"), std::string::npos) << bbl;
    // An escaped closing brace after the name would mean the grouping braces were written as
    // literal text.
    EXPECT_EQ(bbl.find("Organization\\}"), std::string::npos) << bbl;
    EXPECT_EQ(bbl.find("Health Organization\\}"), std::string::npos) << bbl;
}

TEST(TypedLatex, CompilesWithBiber) {
    if (!testutil::haveTool("pdflatex") || !testutil::haveTool("biber")) GTEST_SKIP() << "no pdflatex or biber";
    // kpsewhich prints the path of biblatex.sty when it is installed; empty output means it is
    // not.
    if (testutil::run({"kpsewhich", "biblatex.sty"}).out.empty()) GTEST_SKIP() << "no biblatex";
    testutil::TempDir dir;
    const std::vector<zemlo::Entry> entries = typedEntries();
    // true selects the biblatex dialect, which biber reads.
    testutil::writeFile(dir / "refs.bib", zemlo::bib::emit(pointers(entries), true));
    testutil::writeFile(dir / "doc.tex",
                        "\\documentclass{article}\n\\usepackage[backend=biber]{biblatex}\n"
                        "\\addbibresource{refs.bib}\n\\begin{document}\n\\nocite{*}\n"
                        "\\printbibliography\n\\end{document}\n");
    const std::string latex = "pdflatex -interaction=nonstopmode -halt-on-error doc >/dev/null";
    ASSERT_EQ(inDir(dir, latex).code, 0) << texErrors(testutil::readFile(dir / "doc.log"));
    const testutil::RunResult biber = inDir(dir, "biber --quiet doc");
    EXPECT_EQ(biber.code, 0) << biber.out << biber.err;
    // Checked apart from the exit code, so an ERROR line in biber's output fails the test even
    // when biber exits 0.
    EXPECT_EQ(biber.out.find("ERROR"), std::string::npos) << biber.out;
    const testutil::RunResult second = inDir(dir, latex);
    const std::string log = testutil::readFile(dir / "doc.log");
    EXPECT_EQ(second.code, 0) << texErrors(log);
    EXPECT_EQ(texErrors(log), "");
    // biber reads the braced author as one name: a family name only.
    const std::string bbl = testutil::readFile(dir / "doc.bbl");
    EXPECT_NE(bbl.find("{{World Health Organization}"), std::string::npos) << bbl;
}
