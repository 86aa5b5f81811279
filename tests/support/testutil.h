// Small helpers shared by the test programs: temporary folders, whole-file
// reading and writing, and running a program (ours or another tool) with its
// standard output, standard error and exit code captured.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

struct RunResult {
    int code = -1;  // exit code, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs argv[0] (searched on PATH) with the arguments, feeding `input` on
// standard input; no shell is involved.
RunResult run(const std::vector<std::string>& argv, const std::string& input = "");

// Runs the built zemlo-cite with these arguments.
RunResult runZemlo(const std::vector<std::string>& args, const std::string& input = "");

// True when a program of this name is on PATH.
bool haveTool(const std::string& name);

// The folder of checked-in test files.
std::string dataDir();

}  // namespace testutil
