// The dialog program runs as a child process started with fork and execv
// (never through a shell); its standard output comes back through a pipe,
// standard input and error go to /dev/null. The child is forked on the main
// thread, so on Linux it can be told to end with the program (its parent-
// death signal belongs to the thread that forked it). A detached thread reads
// the pipe to its end, reaps the child and pushes one SDL user event carrying
// a heap-allocated Answer; the main thread takes ownership of it with `take`.
// Nothing else is shared between the threads.
#include "app/dialogs.h"

#include "base/fd.h"
#include "base/files.h"
#include "base/text.h"
#include "library/shelf.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace zemlo::dialogs {

namespace {

bool isProgram(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string baseOf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void push(std::unique_ptr<Answer> answer) {
    SDL_Event event{};
    event.type = eventType();
    event.user.type = event.type;
    event.user.data1 = answer.get();
    if (SDL_PushEvent(&event) == 1) answer.release();
}

}  // namespace

std::string findProgram(std::string_view searchPath) {
    for (const char* name : {"zenity", "kdialog"}) {
        std::size_t from = 0;
        while (from <= searchPath.size()) {
            std::size_t colon = searchPath.find(':', from);
            if (colon == std::string_view::npos) colon = searchPath.size();
            std::string folder(searchPath.substr(from, colon - from));
            if (folder.empty()) folder.push_back('.');
            std::string candidate = std::move(folder);
            candidate += '/';
            candidate += name;
            if (isProgram(candidate)) return candidate;
            from = colon + 1;
        }
    }
    return {};
}

std::vector<std::string> commandFor(const std::string& program, bool save, const std::vector<Filter>& filters,
                                    const std::string& startDir) {
    const auto glob = [](const Filter& f) { return f.pattern == "*" ? std::string("*") : "*." + f.pattern; };
    if (baseOf(program) == "kdialog") {
        std::string filterText;
        for (const Filter& f : filters) {
            if (!filterText.empty()) filterText += '\n';
            filterText += glob(f) + "|" + f.name;
        }
        return {program, "--title", "zemlo cite", save ? "--getsavefilename" : "--getopenfilename",
                startDir.empty() ? "." : startDir, filterText};
    }
    std::vector<std::string> argv{program, "--file-selection", "--title=zemlo cite"};
    if (save) argv.push_back("--save");
    for (const Filter& f : filters) argv.push_back("--file-filter=" + f.name + " | " + glob(f));
    return argv;
}

Answer::Outcome outcomeOf(int waitStatus, std::string& output) {
    if (!WIFEXITED(waitStatus)) return Answer::Failed;
    const int code = WEXITSTATUS(waitStatus);
    if (code == 1) return Answer::Cancelled;
    if (code != 0) return Answer::Failed;
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (!output.empty() && output.back() == '\r') output.pop_back();
    return output.empty() ? Answer::Cancelled : Answer::Chosen;
}

Uint32 eventType() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

bool start(const std::vector<std::string>& argv, const std::string& kind) {
    if (argv.empty() || eventType() == Uint32(-1)) return false;

    // Everything the child touches is prepared before the fork: between fork
    // and exec only async-signal-safe calls are allowed.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull) return false;

    const pid_t pid = ::fork();
    if (pid == 0) {
#ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        ::dup2(devNull.get(), 0);
        ::dup2(writeEnd.get(), 1);
        ::dup2(devNull.get(), 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    writeEnd.reset();
    devNull.reset();
    if (pid < 0) return false;

    try {
        // The thread takes the read end over.
        std::thread([pid, readFd = readEnd.get(), kind] {
            auto answer = std::make_unique<Answer>();
            answer->kind = kind;
            UniqueFd fd(readFd);
            readAll(fd.get(), answer->path);
            fd.reset();
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            answer->outcome = outcomeOf(status, answer->path);
            if (answer->outcome != Answer::Chosen) answer->path.clear();
            push(std::move(answer));
        }).detach();
        readEnd.release();
    } catch (const std::system_error&) {
        ::kill(pid, SIGTERM);
        readEnd.reset();
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    return true;
}

std::unique_ptr<Answer> take(const SDL_Event& event) {
    const Uint32 type = eventType();
    if (type == Uint32(-1) || event.type != type || !event.user.data1) return nullptr;
    return std::unique_ptr<Answer>(static_cast<Answer*>(event.user.data1));
}

Completion complete(const std::string& partial) {
    Completion result;
    result.text = partial;
    const std::size_t cut = partial.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : partial.substr(0, cut + 1);
    const std::string start = cut == std::string::npos ? partial : partial.substr(cut + 1);

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec) return result;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.compare(0, start.size(), start) != 0) continue;
        if (name[0] == '.' && (start.empty() || start[0] != '.')) continue;
        std::error_code dirEc;
        if (it->is_directory(dirEc)) name += '/';
        result.candidates.push_back(std::move(name));
    }
    if (result.candidates.empty()) return result;
    std::sort(result.candidates.begin(), result.candidates.end());

    std::string common = result.candidates.front();
    for (const std::string& c : result.candidates) {
        std::size_t n = 0;
        while (n < common.size() && n < c.size() && common[n] == c[n]) ++n;
        common.resize(n);
    }
    result.text = folder + common;
    return result;
}

std::string fileUrl(std::string_view path) {
    std::string p(path);
#ifdef _WIN32
    std::replace(p.begin(), p.end(), '\\', '/');
    const bool unc = p.size() >= 2 && p[0] == '/' && p[1] == '/';
#else
    // "//x" names the same file as "/x" here, but would read as a host name.
    const bool unc = false;
    const std::size_t slashes = p.find_first_not_of('/');
    if (slashes > 1) p.erase(0, (slashes == std::string::npos ? p.size() : slashes) - 1);
#endif
    std::string out = unc ? "file:" : !p.empty() && p[0] == '/' ? "file://" : "file:///";
    return out + percentEncode(p, [](unsigned char b) {
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
               b == '.' || b == '_' || b == '~' || b == '/' || b == ':';
    });
}

}  // namespace zemlo::dialogs
