// The parent's side of the extractor process. The child is started with
// posix_spawn, which neither copies the parent's memory (the window's is
// large) nor runs anything between fork and exec, so starting it from a
// program with threads is safe; its limits are set with prlimit. The PDF goes to the child through a socket, written with
// MSG_NOSIGNAL, so a child that dies early cannot kill the parent with
// SIGPIPE. One poll loop feeds the input, drains both outputs and watches
// the deadline.
#include "fulltext/extractor.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zemlo::fulltext {

namespace {

// A file descriptor closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // Copying is deleted, so only one holder ever closes a given descriptor.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    // -1 marks an empty holder, and reset and the destructor close only non-negative values.
    int fd_ = -1;
};

// Sets the soft and hard limit to one value, so the child cannot later raise its soft limit above
// it.
void limit(pid_t pid, __rlimit_resource resource, rlim_t value) {
    struct rlimit r;
    r.rlim_cur = value;
    r.rlim_max = value;
    prlimit(pid, resource, &r, nullptr);
}

// Trailing newlines and carriage returns are stripped first, so "a\nOut of memory\n" gives "Out of
// memory"; text without a newline comes back whole.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

}  // namespace

// A page's own form feeds become spaces before its closing form feed is added, so {"a\fb", ""}
// gives "a b\f\f" and form feeds stay the only separators.
std::string framePages(const std::vector<std::string>& pages) {
    std::string out;
    for (const std::string& page : pages) {
        for (char c : page) out += c == '\f' ? ' ' : c;
        out += '\f';
    }
    return out;
}

// A trailing form feed ends the last page without adding an empty one: "a\f\fb" gives {"a", "",
// "b"}, "a b\f\f" gives {"a b", ""}, and empty input gives no pages.
std::vector<std::string> unframePages(std::string_view out) {
    std::vector<std::string> pages;
    size_t start = 0;
    while (start < out.size()) {
        size_t ff = out.find('\f', start);
        if (ff == std::string_view::npos) ff = out.size();  // a last page cut short
        pages.emplace_back(out.substr(start, ff - start));
        start = ff + 1;
    }
    return pages;
}

// When realpath fails, the link path itself is returned.
std::string selfExe() {
    std::string path = "/proc/self/exe";
    if (char* real = realpath("/proc/self/exe", nullptr)) {
        path = real;
        std::free(real);
    }
    return path;
}

PaperText extractText(const std::string& exe, std::string_view pdf, const ExtractLimits& limits,
                      const std::atomic<bool>* cancel) {
    PaperText result;
    int in[2], out[2], err[2];
    // All three pairs are close-on-exec, so the child keeps only the copies that dup2 places at 0,
    // 1 and 2, which drop the flag; each early return lets the Fd holders close what was already
    // opened.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        result.reason = "cannot start the extractor";
        return result;
    }
    Fd inParent(in[0]), inChild(in[1]);
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.reason = "cannot start the extractor";
        return result;
    }
    Fd outParent(out[0]), outChild(out[1]);
    if (pipe2(err, O_CLOEXEC) != 0) {
        result.reason = "cannot start the extractor";
        return result;
    }
    Fd errParent(err[0]), errChild(err[1]);

    const char* argv[] = {exe.c_str(), "--text", "-", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inChild.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outChild.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errChild.get(), 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.reason = "cannot start the extractor";
        return result;
    }
    // The child reads nothing hostile before its input arrives, which is
    // after its limits are set.
    if (kMemoryLimited) limit(pid, RLIMIT_AS, static_cast<rlim_t>(limits.memoryBytes));
    // The CPU limit is whole seconds plus one, so 30000 ms gives 31 s, above the wall clock; a
    // child spinning past it dies by SIGXCPU, reported as timed out below.
    limit(pid, RLIMIT_CPU, static_cast<rlim_t>(limits.milliseconds / 1000 + 1));
    limit(pid, RLIMIT_CORE, 0);
    // Background work: the window's thread comes first on a busy machine.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10);
    // Closing the parent's copies of the child's ends lets the reads see end of file once the
    // child exits.
    inChild.reset();
    outChild.reset();
    errChild.reset();
    // Only the input is non-blocking: a send writes what fits and returns, so a large PDF cannot
    // stall the loop while the outputs fill.
    fcntl(inParent.get(), F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.milliseconds);
    std::string text, errText;
    size_t sent = 0;
    bool timedOut = false, tooLarge = false, cancelled = false;
    // With nothing to send, closing the input at once gives the child end of file.
    if (pdf.empty()) inParent.reset();
    while (outParent.get() >= 0 || errParent.get() >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        int which[3];
        if (inParent.get() >= 0) { fds[n] = {inParent.get(), POLLOUT, 0}; which[n++] = 0; }
        if (outParent.get() >= 0) { fds[n] = {outParent.get(), POLLIN, 0}; which[n++] = 1; }
        if (errParent.get() >= 0) { fds[n] = {errParent.get(), POLLIN, 0}; which[n++] = 2; }
        // The deadline is checked before the cancel flag, so a deadline already passed wins in the
        // reason.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        if (cancel && *cancel) {
            cancelled = true;
            break;
        }
        // With a cancel flag, the wait is cut into slices of 100 ms so the flag is looked at about
        // ten times a second.
        if (cancel && left > 100) left = 100;
        // poll takes an int, so the wait is clamped to INT_MAX; EINTR starts another round, and
        // other errors leave the loop.
        int ready = poll(fds, n, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (ready < 0 && errno != EINTR) break;
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            if (!fds[i].revents) continue;
            if (which[i] == 0) {
                ssize_t w = send(inParent.get(), pdf.data() + sent, pdf.size() - sent, MSG_NOSIGNAL);
                if (w > 0) sent += static_cast<size_t>(w);
                // The input is closed once everything is sent, which gives the child end of file,
                // or on an error other than EAGAIN or EINTR, such as a child that stopped reading.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || sent == pdf.size()) inParent.reset();
                continue;
            }
            char buf[65536];
            Fd& fd = which[i] == 1 ? outParent : errParent;
            ssize_t r = read(fd.get(), buf, sizeof buf);
            if (r > 0) {
                std::string& into = which[i] == 1 ? text : errText;
                // Standard error stops growing once past 4096 bytes but is still drained, so the
                // child never blocks on a full pipe.
                if (which[i] == 2 && errText.size() > 4096) continue;
                into.append(buf, static_cast<size_t>(r));
                // Only standard output counts against outputBytes; crossing it ends the loop and
                // the child is killed.
                if (text.size() > limits.outputBytes) tooLarge = true;
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                fd.reset();
            }
        }
        if (tooLarge) break;
    }
    // With every parent end closed, a child still writing gets EPIPE or SIGPIPE instead of
    // blocking on a full pipe.
    inParent.reset();
    outParent.reset();
    errParent.reset();
    int status = 0;
    // The child is killed only when the parent stopped early; waitpid then reaps it, retried on
    // EINTR.
    if (timedOut || tooLarge || cancelled) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // The parent's own reasons come first; after them the exit status decides: 0 gives pages, 127
    // a failed start, SIGXCPU the CPU limit.
    if (cancelled) {
        result.reason = "cancelled";
    } else if (timedOut) {
        result.reason = "timed out";
    } else if (tooLarge) {
        result.reason = "too large";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.ok = true;
        result.pages = unframePages(text);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        result.reason = "cannot start the extractor";
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        result.reason = "timed out";
    } else if (WIFSIGNALED(status) && lastLine(errText).find("memory") != std::string::npos) {
        result.reason = "too large";  // poppler aborts with "Out of memory" at the memory limit
    } else if (WIFSIGNALED(status)) {
        result.reason = std::string("the extractor crashed (") + strsignal(WTERMSIG(status)) + ")";
    } else {
        result.reason = lastLine(errText);
        if (result.reason.empty()) result.reason = "broken";
    }
    return result;
}

}  // namespace zemlo::fulltext
