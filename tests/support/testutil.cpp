// Test helpers. run() forks and execs directly, with the child's output sent
// to temporary files, so large outputs cannot dead-lock on a pipe.
#include "support/testutil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

TempDir::TempDir() {
    // mkdtemp rewrites the X's in place, so the pattern has to be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/zemlo-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // Streaming rdbuf() copies the whole file; for a file that cannot be opened nothing is copied
    // and the result is an empty string, with no exception.
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

RunResult run(const std::vector<std::string>& argv, const std::string& input) {
    // The in, out and err files live in this folder and are removed when run() returns, after
    // their contents have been read.
    TempDir dir;
    const std::string inPath = dir / "in", outPath = dir / "out", errPath = dir / "err";
    writeFile(inPath, input);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit code 126 reports that the child could not open its redirection files, and 127 that
        // execvp failed; both are seen through waitpid like any exit.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        // execvp needs a null-terminated array of char pointers. The strings belong to the
        // caller's argv and stay alive until the exec.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // Waiting before reading makes sure the child has finished writing the output files.
    waitpid(pid, &status, 0);
    RunResult r;
    // A child killed by a signal is reported as 128 plus the signal number, so it cannot be
    // mistaken for a normal exit code below 128.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

RunResult runZemlo(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{ZEMLO_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, input);
}

bool haveTool(const std::string& name) {
    // The name is passed as $0 rather than pasted into the script, so it is never parsed as shell
    // text; command -v exits with 0 only when it finds the name.
    return run({"sh", "-c", "command -v \"$0\" >/dev/null", name}).code == 0;
}

std::string dataDir() { return ZEMLO_TESTDATA; }

}  // namespace testutil
