// The git jobs. --merge is git's merge driver for shelves: it reads the
// three versions git hands it (base, ours, theirs; an empty base file when
// the two sides added the shelf each on their own), merges them with the
// window's three-way merge, tagging every entry with a conflict, and writes
// the result over ours under ours' lock. --show is git's textconv: the
// shelf text and a line for each paper, so `git diff` shows what changed
// in words and names instead of "binary files differ". --git-setup writes
// both into a repository: the two .gitattributes lines (appended where
// missing, nothing else touched) and the two settings, through `git config`
// itself so the repository's config keeps every other line as it was.
#include "app/syncjobs.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fd.h"
#include "base/files.h"
#include "base/filewrite.h"
#include "base/sha256.h"
#include "base/shelflock.h"
#include "base/text.h"
#include "library/merge3.h"
#include "library/shelf.h"

extern char** environ;

namespace zemlo {

namespace {

// The two lines of .gitattributes.
const char* const kGitAttributes[2] = {"*.zeshelf merge=zeshelf", "*.zeshelf diff=zeshelf"};

void printErr(const std::string& line) { std::fprintf(stderr, "%s\n", terminalSafe(line).c_str()); }
void printOut(const std::string& line) { std::printf("%s\n", terminalSafe(line).c_str()); }

// The base git hands over is an empty file when there is no common version.
bool loadVersion(const std::string& path, Shelf& shelf, bool emptyIsShelf) {
    struct stat st {};
    if (emptyIsShelf && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return true;
    std::string err;
    if (shelf.load(path, err, Shelf::PaperBytes::kept)) return true;
    printErr(err);
    return false;
}

// A word the shell takes as it is: quoted unless made only of safe bytes.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789/._-+") == std::string::npos;
    if (plain) return word;
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The path of this program, for git to run it by; its name when the path
// cannot be told.
std::string programPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 && std::size_t(n) < sizeof buf ? std::string(buf, std::size_t(n)) : std::string("zemlo-cite");
}

// Runs git with `args`; its standard output goes to `out` when given.
bool runGit(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> words{"git"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (out && pipe(pipeFds) != 0) return false;
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, readEnd.get());
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    writeEnd.reset();
    if (out) {
        char buf[4096];
        for (ssize_t n; (n = read(readEnd.get(), buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            out->append(buf, std::size_t(n));
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Adds the lines of .gitattributes that `text` lacks; false when it has them.
bool addAttributes(std::string& text) {
    bool added = false;
    for (const char* want : kGitAttributes) {
        bool there = false;
        std::size_t at = 0;
        while (at < text.size() && !there) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            there = trim(std::string_view(text).substr(at, end - at)) == want;
            at = end + 1;
        }
        if (there) continue;
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += std::string(want) + "\n";
        added = true;
    }
    return added;
}

// The two settings, with `program` the command that runs this program.
std::vector<std::pair<std::string, std::string>> gitSettings(const std::string& program) {
    const std::string run = shellWord(program);
    return {{"merge.zeshelf.driver", run + " --merge %O %A %B"}, {"diff.zeshelf.textconv", run + " --show"}};
}

}  // namespace

int jobMerge(const std::vector<std::string>& operands) {
    if (operands.size() < 3) {
        std::fprintf(stderr, "missing <base> <ours> <theirs>\n");
        return 2;
    }
    const std::string& oursPath = operands[1];
    ShelfLock lock;
    std::string err;
    if (!lock.acquire(oursPath, err, [&] { printErr(waitingForMessage(oursPath)); })) {
        printErr(err);
        return 1;
    }
    Shelf base, ours, theirs;
    if (!loadVersion(operands[0], base, true) || !loadVersion(oursPath, ours, false) ||
        !loadVersion(operands[2], theirs, false))
        return 1;
    MergeOptions options;
    options.tagConflicts = true;
    const MergeReport report = mergeThreeWay(base, ours, theirs, options);
    for (const std::string& line : report.lines) printOut(line);
    if (ours.dirty) {
        if (!lock.holdThroughSave(err) || !ours.save(oursPath, err)) {
            printErr(err);
            return 1;
        }
    }
    return report.conflicts + report.otherConflicts > 0 ? 1 : 0;
}

int jobShow(const std::vector<std::string>& operands) {
    Shelf shelf;
    std::string err;
    if (!shelf.load(operands[0], err, Shelf::PaperBytes::kept)) {
        printErr(err);
        return 1;
    }
    const std::string text = shelf.serialize();
    std::string out;
    out.reserve(text.size() + 128 * shelf.docs.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        appendTerminalSafe(out, std::string_view(text).substr(at, end - at));
        out += '\n';
        at = end + 1;
    }
    if (!shelf.docs.empty()) out += "\n";
    for (const Doc& d : shelf.docs) {
        out += "paper ";
        appendTerminalSafe(out, d.name);
        out += "  " + std::to_string(d.data.size()) + " bytes  sha256 " + sha256Hex(d.data) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

int jobGitSetup(const std::vector<std::string>&) {
    std::string top;
    if (!runGit({"rev-parse", "--show-toplevel"}, &top) || trim(top).empty()) {
        printErr("not in a git repository (or git is missing)");
        return 1;
    }
    const std::string path = std::string(trim(top)) + "/.gitattributes";
    std::string text;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !slurpFile(path, text)) {
        printErr("cannot read " + path);
        return 1;
    }
    if (addAttributes(text)) {
        AtomicFile file(path);
        if (!file.open() || !file.write(text) || !file.commit()) {
            printErr(cannotWrite(path, file.error()));
            return 1;
        }
        printOut("wrote " + path);
    }
    for (const auto& [name, value] : gitSettings(programPath())) {
        if (!runGit({"config", "--local", name, value}, nullptr)) {
            printErr("git config " + name + " failed");
            return 1;
        }
        printOut("git config " + name + " " + value);
    }
    return 0;
}

}  // namespace zemlo
