// First scan of the arguments. The list is walked from the start and at each
// entry the job options are compared in a fixed order; the first entry that
// is a job option decides the run, and its operands are simply the entries
// after it, whatever they look like. Without any job option the window runs.
#include "app/app_main.h"

#include <cstdio>

#include "app/jobs.h"
#include "app/syncjobs.h"
#include "app/windowmodule.h"

namespace zemlo {

namespace {

using Job = int (*)(const std::vector<std::string>&);

struct JobOption {
    const char* option;
    size_t operands;  // needed before the job starts
    const char* missing;
    Job run;
};

// The comparison order is part of the behaviour.
const JobOption kJobs[] = {
    {"--read", 1, "a pdf", jobRead},
    {"--import", 2, "<in.bib> <shelf>", jobImport},
    {"--add", 2, "<shelf> <paper.pdf>", jobAdd},
    {"--export", 1, "a shelf", jobExport},
    {"--list", 1, "a shelf", jobList},
    {"--check", 1, "a shelf", jobCheck},
    {"--extract", 1, "a shelf", jobExtract},
    {"--keep", 1, "a shelf", jobKeep},
    {"--pdf", 1, "a shelf", runPdfJobFromModule},
    {"--grep", 2, "<shelf> <words>", runGrepJobFromModule},
    {"--text", 1, "a pdf", runTextJobFromModule},
    {"--merge", 3, "<base> <ours> <theirs>", jobMerge},
    {"--show", 1, "a shelf", jobShow},
    {"--git-setup", 0, "", jobGitSetup},
};

}  // namespace

std::string usageText() {
    static const char* const kUsage =
        "zemlo cite %s -- a shelf of papers, and the papers are on it\n"
        "\n"
        "  zemlo-cite [shelf.zeshelf]\n"
        "\n"
        "  --import <in.bib> <shelf>     merge a .bib into a shelf, creating it\n"
        "                                (.json CSL-JSON, .ris, .zeshelf too)\n"
        "  --export <shelf> [out.bib]    write BibTeX (stdout if no file), or\n"
        "                                .json CSL-JSON, .ris, .zeshelf\n"
        "           ... --cited <file>   only what a .aux, .md or key list cites\n"
        "           ... --biblatex       biblatex field names (date, journaltitle)\n"
        "  --keep <shelf> [out]          keep out current after every save\n"
        "           ... --collection <name> | --tag <name>\n"
        "  --add <shelf> <paper.pdf>     read the PDF and file it\n"
        "  --read <paper.pdf>            print what can be read out of a PDF\n"
        "  --list <shelf>                one line per reference\n"
        "  --pdf <shelf> <out.pdf>       print a bibliography\n"
        "  --extract <shelf> <dir>       write the stored papers out\n"
        "  --check <shelf>               read it, report on it, exit non-zero\n"
        "                                if it will not load\n"
        "  --grep <shelf> <words...>     print the passages of the papers that\n"
        "                                hold the words (\"phrase\", prefix*)\n"
        "  --merge <base> <ours> <theirs>\n"
        "                                merge three versions of a shelf into\n"
        "                                ours (git's merge driver: %%O %%A %%B)\n"
        "  --show <shelf>                the text and papers, for git diff\n"
        "  --git-setup                   make this git repository merge and\n"
        "                                diff shelves with zemlo cite\n"
        "\n"
        "  --shot <out.png> [shelf]      render one frame to a PNG and exit\n"
        "  --size WxH                    the frame size for --shot\n"
        "  --do \"cmd;cmd;...\"            run ':' commands first (see :help)\n"
        "  --splash-shot, --no-splash, --zen\n"
        "  --version, --help\n";
    char buf[2048];
    std::snprintf(buf, sizeof buf, kUsage, kVersion);
    return buf;
}

int appMain(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("zemlo cite %s\n", kVersion);
            return 0;
        }
        for (const JobOption& job : kJobs) {
            if (a != job.option) continue;
            std::vector<std::string> operands(args.begin() + static_cast<long>(i) + 1, args.end());
            if (operands.size() < job.operands) {
                std::fprintf(stderr, "missing %s\n", job.missing);
                return 2;
            }
            return job.run(operands);
        }
    }
    return runWindowFromModule(args);
}

}  // namespace zemlo
