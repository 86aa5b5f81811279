// The program entry as a user meets it: the built program's output and exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_main.h"
#include "app/windowmodule.h"
#include "support/testutil.h"

using testutil::runZemlo;

namespace {

// The full help text, compared byte for byte with usageText() and with what --help and -h print.
// Any change to the help must be made here too.
const char* const kUsage =
    "zemlo cite 0.1.0 -- a shelf of papers, and the papers are on it\n"
    "\n"
    "  zemlo-cite [shelf.zeshelf]\n"
    "\n"
    "  --import <in.bib> <shelf>     merge a .bib into a shelf, creating it\n"
    "                                (.json CSL-JSON, .ris, .zeshelf too)\n"
    "  --export <shelf> [out.bib]    write BibTeX (stdout if no file or -),\n"
    "                                or .json CSL-JSON, .ris, .zeshelf\n"
    "           ... --cited <file>   only what a .aux, .md or key list cites\n"
    "           ... --biblatex       biblatex field names (date, journaltitle)\n"
    "  --keep <shelf> [out]          keep out current after every save\n"
    "           ... --drop           stop keeping it\n"
    "  --add <shelf> <paper.pdf>     read the PDF and file it\n"
    "  --read <paper.pdf>            print what can be read out of a PDF\n"
    "  --list <shelf>                one line per reference\n"
    "  --pdf <shelf> <out.pdf>       print a bibliography\n"
    "  --collection <name>           with --export, --keep, --list, --pdf:\n"
    "  --tag <name>                  only the references of one of them\n"
    "  --extract <shelf> <dir>       write the stored papers out\n"
    "  --check <shelf>               read it, report on it, exit non-zero\n"
    "                                if it will not load\n"
    "  --grep <shelf> <words...>     print the passages of the papers that\n"
    "                                hold the words (\"phrase\", prefix*)\n"
    "  --merge <base> <ours> <theirs>\n"
    "                                merge three versions of a shelf into\n"
    "                                ours (git's merge driver: %O %A %B)\n"
    "  --show <shelf>                the text and papers, for git diff\n"
    "  --git-setup                   make this git repository merge and\n"
    "                                diff shelves with zemlo cite\n"
    "  --                            what follows is not an option\n"
    "\n"
    "  --shot <out.png> [shelf]      render one frame to a PNG and exit\n"
    "  --size WxH                    the frame size for --shot\n"
    "  --do \"cmd;cmd;...\"            run ':' commands first (see :help)\n"
    "  --splash-shot, --no-splash, --zen\n"
    "  --version, --help\n";

TEST(ProgramEntry, UsageTextKeepsItsColumns) {
    std::string usage = zemlo::usageText();
    EXPECT_EQ(usage, kUsage);
    // Every description starts in column 33.
    for (const char* line : {"  --do \"cmd;cmd;...\"            run", "  --size WxH                    the"})
        EXPECT_EQ(std::string(line).rfind(' ') + 1, 32u) << line;
}

// One command line with its expected exit code and its exact standard output and standard error.
struct ScanCase {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
};

// Help and version win over other options wherever they stand, and the first of them given
// decides: "--version --help" prints the version. A job missing its operands exits 2 and names
// what is missing. After "--", "--help" is a file name that fails to read, giving exit 1.
TEST(ProgramEntry, FirstScanDecidesTheRun) {
    const ScanCase cases[] = {
        {{"--help"}, 0, kUsage, ""},
        {{"some.zeshelf", "--zen", "-h"}, 0, kUsage, ""},
        {{"--version"}, 0, "zemlo cite 0.1.0\n", ""},
        {{"--no-splash", "--version", "--help"}, 0, "zemlo cite 0.1.0\n", ""},
        {{"--list"}, 2, "", "missing a shelf\n"},
        {{"--read"}, 2, "", "missing a pdf\n"},
        {{"--import", "a.bib"}, 2, "", "missing <in.bib> <shelf>\n"},
        {{"--add", "s.zeshelf"}, 2, "", "missing <shelf> <paper.pdf>\n"},
        {{"--export"}, 2, "", "missing a shelf\n"},
        {{"--check"}, 2, "", "missing a shelf\n"},
        {{"--extract"}, 2, "", "missing a shelf\n"},
        {{"--pdf"}, 2, "", "missing a shelf\n"},
        // The first job option wins; every other option must be one it takes.
        {{"--zen", "--list"}, 2, "", "unknown option --zen (see --help)\n"},
        // Help wins wherever it stands; after "--" it is a file name.
        {{"--read", "--help"}, 0, kUsage, ""},
        {{"--read", "--", "--help"}, 1, "", "cannot read --help\n"},
    };
    for (const ScanCase& c : cases) {
        testutil::RunResult r = runZemlo(c.args);
        // The first one or two arguments are enough to tell which case failed.
        std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.code, c.code) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
}

// Each job is given only the shelf, so the second operand is missing. The unreadable shelf is
// still reported, with exit 1 and not the exit 2 of a missing operand, which shows that the shelf
// is loaded first.
TEST(ProgramEntry, ShelfJobsLoadTheShelfBeforeTheirSecondOperand) {
    testutil::TempDir dir;
    for (const char* job : {"--pdf", "--extract"}) {
        testutil::RunResult r = runZemlo({job, dir / "absent.zeshelf"});
        EXPECT_EQ(r.code, 1) << job;
        EXPECT_EQ(r.out, "") << job;
        EXPECT_EQ(r.err, "cannot read " + (dir / "absent.zeshelf") + "\n") << job;
    }
}

// The jobs that need no window run from the executable alone; the window and
// --pdf load the module beside it, and say so when it is missing.
TEST(ProgramEntry, JobsRunWithoutTheWindowModule) {
    testutil::TempDir dir;
    // A copy of the executable, alone in an empty folder, has no window module beside it.
    const std::string alone = dir / "zemlo-cite";
    std::filesystem::copy_file(ZEMLO_EXE, alone);
    // owner_all includes the execute bit that the copy needs in order to run.
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    const std::string shelf = dir / "s.zeshelf";
    testutil::RunResult r = testutil::run({alone, "--import", testutil::dataDir() + "/jobs/small.bib", shelf});
    EXPECT_EQ(r.code, 0) << r.err;
    r = testutil::run({alone, "--check", shelf});
    EXPECT_EQ(r.code, 0) << r.err;
    // --check reports on standard output, and a shelf that loads gives a line starting with "ok ".
    EXPECT_EQ(r.out.rfind("ok ", 0), 0u) << r.out;
    // A shelf path with no job option opens the window. Both it and --pdf need the module, so both
    // exit 1 with a message that begins with the module's full path.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{alone, "--pdf", shelf, dir / "out.pdf"}, std::vector<std::string>{alone, shelf}}) {
        r = testutil::run(args);
        EXPECT_EQ(r.code, 1) << args[1];
        EXPECT_EQ(r.err.rfind("cannot load " + dir.path() + "/" + zemlo::kWindowModule + ": ", 0), 0u) << r.err;
    }
    // The --pdf run that failed leaves no output file behind.
    EXPECT_FALSE(testutil::fileExists(dir / "out.pdf"));
}

}  // namespace
