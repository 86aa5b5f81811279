// Jobs under a file size limit and jobs whose files another program cuts
// short while they read them: the program reports and exits, and is never
// killed by a signal (SIGXFSZ, SIGBUS).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::readFile;
using testutil::RunResult;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The job under `ulimit -f kib`, with SIGXFSZ as the shell leaves it (its
// default action kills the process).
RunResult runLimited(int kib, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"bash", "-c", "ulimit -f " + std::to_string(kib) + "; exec \"$0\" \"$@\"", ZEMLO_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(argv);
}

TEST(FileSizeLimit, SavesFailWithTheReasonAndKeepTheShelf) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeFile(dir / "small.pdf", "%PDF-1.4\n" + std::string(30000, 's'));
    writeFile(dir / "large.pdf", "%PDF-1.4\n" + std::string(600000, 'L'));
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "@misc{m" + std::to_string(i) + ", title = {Entry " + std::to_string(i) + "}}\n";
    writeFile(dir / "many.bib", many);
    ASSERT_EQ(runZemlo({"--add", shelf, dir / "small.pdf"}).code, 0);
    const std::string before = readFile(shelf);
    const std::vector<std::string> files = namesIn(dir.path());

    const std::vector<std::vector<std::string>> jobs = {
        {"--add", shelf, dir / "large.pdf"},
        {"--import", dir / "many.bib", shelf},
    };
    for (const auto& args : jobs) {
        const RunResult r = runLimited(100, args);
        EXPECT_EQ(r.code, 1) << args[0] << " ended with " << r.code;
        EXPECT_EQ(r.err, "cannot write " + shelf + ": the file is too large for its limit\n") << args[0];
        EXPECT_TRUE(readFile(shelf) == before) << args[0] << " changed the shelf";
        EXPECT_EQ(namesIn(dir.path()), files) << args[0] << " left a file behind";
    }
    // The limit was what stopped them.
    for (const auto& args : jobs) EXPECT_EQ(runZemlo(args).code, 0) << args[0];
}

// A job started on a copy of a large shelf while `truncate` cuts the file
// short after a random delay. The job may fail with a message, or succeed
// (it read everything first, or under its lease); it must not be killed.
class CutShort : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // About 3 MB of shelf text and a 6 MB paper: the cut at 64 KiB takes
        // away what the jobs read last.
        std::string bib;
        for (int i = 0; i < 20000; ++i)
            bib += "@article{key" + std::to_string(i) + ", author = {Author " + std::to_string(i) +
                   " and Other, A.}, title = {A title long enough to fill the shelf, number " + std::to_string(i) +
                   "}, year = {" + std::to_string(1950 + i % 70) + "}}\n";
        writeFile(*dir_ / "big.bib", bib);
        std::string pdf = "%PDF-1.4\n";
        std::mt19937 rnd(3);
        pdf.reserve(6 << 20);
        while (pdf.size() < (6u << 20)) pdf += char('a' + rnd() % 26);
        writeFile(*dir_ / "big.pdf", pdf);
        ASSERT_EQ(runZemlo({"--import", *dir_ / "big.bib", *dir_ / "base.zeshelf"}).code, 0);
        ASSERT_EQ(runZemlo({"--add", *dir_ / "base.zeshelf", *dir_ / "big.pdf"}).code, 0);
        fs::create_directory(*dir_ / "cache");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Runs the job on a fresh copy of `source` named `victim`, cut to 64 KiB
    // after `delayUs` (not at all when negative), by truncate(1) or, when
    // `waitToCut`, by truncate(2); returns the job's wait status
    // and standard error.
    int runCut(const std::string& source, const std::string& victim, std::vector<std::string> args, int delayUs,
               bool waitToCut, std::string& err) {
        fs::copy_file(source, victim, fs::copy_options::overwrite_existing);
        const std::string errPath = *dir_ / "job.err";
        std::vector<char*> argv{const_cast<char*>(ZEMLO_EXE)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string cache = *dir_ / "cache";
        const pid_t job = fork();
        if (job == 0) {
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            const int out = ::open("/dev/null", O_WRONLY), e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(e, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        const pid_t cutter = delayUs < 0 ? -1 : fork();
        if (cutter == 0) {
            usleep(useconds_t(delayUs));
            // truncate(1) opens the file without waiting, and gives up while
            // a lease is being broken; truncate(2) waits and cuts.
            if (waitToCut) _exit(::truncate(victim.c_str(), 64 << 10) == 0 ? 0 : 1);
            execlp("truncate", "truncate", "-s", "64K", victim.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0, cutStatus = 0;
        waitpid(job, &status, 0);
        if (cutter > 0) waitpid(cutter, &cutStatus, 0);
        err = readFile(errPath);
        return status;
    }

    static TempDir* dir_;
};

TempDir* CutShort::dir_ = nullptr;

TEST_F(CutShort, NoJobDiesOfASignal) {
    const std::string base = *dir_ / "base.zeshelf", shelf = *dir_ / "victim.zeshelf";
    const std::string bib = *dir_ / "victim.bib", pdf = *dir_ / "victim.pdf";
    writeFile(*dir_ / "one.bib", "@misc{one, title = {One}}\n");
    struct Case {
        std::string source, victim;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {base, shelf, {"--list", shelf}},
        {base, shelf, {"--export", shelf}},
        {base, shelf, {"--check", shelf}},
        {base, shelf, {"--extract", shelf, *dir_ / "out"}},
        {base, shelf, {"--grep", shelf, "title"}},
        {base, shelf, {"--import", *dir_ / "one.bib", shelf}},
        {base, shelf, {"--add", shelf, *dir_ / "big.pdf"}},
        {base, shelf, {"--import", shelf, *dir_ / "other.zeshelf"}},
        {*dir_ / "big.bib", bib, {"--import", bib, *dir_ / "other.zeshelf"}},
        {*dir_ / "big.pdf", pdf, {"--read", pdf}},
    };
    std::mt19937 rnd(1);
    int runs = 0, failed = 0;
    for (const Case& c : cases) {
        // How long the job takes uncut, to spread the cuts over it.
        const auto start = std::chrono::steady_clock::now();
        std::string err;
        runCut(c.source, c.victim, c.args, -1, false, err);
        const int span = int(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        std::uniform_int_distribution<int> delay(0, std::max(span, 1000));
        for (int round = 0; round < 6; ++round) {
            fs::remove(*dir_ / "other.zeshelf");
            fs::remove_all(*dir_ / "out");
            const int status = runCut(c.source, c.victim, c.args, delay(rnd), round % 2 == 1, err);
            ++runs;
            const std::string job = c.args[0] + " " + fs::path(c.args[1]).filename().string();
            EXPECT_FALSE(WIFSIGNALED(status)) << job << " killed by signal " << WTERMSIG(status);
            // --grep finds nothing in these papers (exit 1), --read nothing
            // in this file (exit 3); both say nothing about that.
            const int quiet = c.args[0] == "--grep" ? 1 : c.args[0] == "--read" ? 3 : 0;
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != quiet) {
                ++failed;
                EXPECT_FALSE(err.empty()) << job << " failed without a word";
            }
        }
    }
    std::printf("%d runs cut short, %d of them failed with a message\n", runs, failed);
}

}  // namespace
