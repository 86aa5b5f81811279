// The program's entry: the command line is taken apart (jobargs.h) and
// either help, the version, a job or the window runs; a command line with an
// option nobody takes runs nothing.
#include "app/app_main.h"

#include <cstdio>

#include "app/jobargs.h"
#include "app/jobs.h"
#include "app/syncjobs.h"
#include "base/text.h"
#include "app/windowmodule.h"

namespace zemlo {

namespace {

// The jobs of this executable take their arguments taken apart; those of
// the modules take the arguments as typed and take them apart there.
int runJob(const CommandLine& line) {
    const std::string option = line.job->option;
    const JobArgs& a = line.jobArgs;
    if (option == "--read") return jobRead(a);
    if (option == "--import") return jobImport(a);
    if (option == "--add") return jobAdd(a);
    if (option == "--export") return jobExport(a);
    if (option == "--list") return jobList(a);
    if (option == "--check") return jobCheck(a);
    if (option == "--extract") return jobExtract(a);
    if (option == "--keep") return jobKeep(a);
    if (option == "--pdf") return runPdfJobFromModule(line.jobLine);
    if (option == "--grep") return runGrepJobFromModule(a.operands);
    if (option == "--text") return runTextJobFromModule(a.operands);
    if (option == "--merge") return jobMerge(a.operands);
    if (option == "--show") return jobShow(a.operands);
    return jobGitSetup(a.operands);
}

}  // namespace

std::string usageText() {
    static const char* const kUsage =
        "zemlo cite %s -- a shelf of papers, and the papers are on it\n"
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
        "                                ours (git's merge driver: %%O %%A %%B)\n"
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
    char buf[4096];
    std::snprintf(buf, sizeof buf, kUsage, kVersion);
    return buf;
}

int appMain(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    const CommandLine line = readCommandLine(args);
    switch (line.run) {
    case CommandLine::Run::help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Run::version:
        std::printf("zemlo cite %s\n", kVersion);
        return 0;
    case CommandLine::Run::refused:
        std::fprintf(stderr, "%s\n", terminalSafe(line.error).c_str());
        return 2;
    case CommandLine::Run::job:
        if (line.jobArgs.operands.size() < line.job->operands) {
            std::fprintf(stderr, "missing %s\n", line.job->missing);
            return 2;
        }
        return runJob(line);
    case CommandLine::Run::window:
        break;
    }
    return runWindowFromModule(args);
}

}  // namespace zemlo
