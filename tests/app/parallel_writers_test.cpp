// Many command-line jobs writing one shelf at once, as scripts and a user's
// shell do: every change must land, and a job that waits for another says
// so. The jobs are started together with small random delays, so each
// round meets other interleavings; the shelf, the references and the
// papers are then counted with the program's own --list and --check.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/testutil.h"

namespace {

using testutil::readFile;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

struct Job {
    explicit Job(std::vector<std::string> a) : args(std::move(a)) {}
    std::vector<std::string> args;
    pid_t pid = -1;
    int status = 0;
    std::string out, err;
};

// Starts every job at once, each after a random delay of up to `spreadUs`,
// and waits for all of them.
void runTogether(std::vector<Job>& jobs, const std::string& dir, std::mt19937& rnd, int spreadUs) {
    std::uniform_int_distribution<int> delay(0, spreadUs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const int us = delay(rnd);
        const std::string out = dir + "/job" + std::to_string(i) + ".out", err = dir + "/job" + std::to_string(i) + ".err";
        std::vector<char*> argv{const_cast<char*>(ZEMLO_EXE)};
        for (std::string& a : jobs[i].args) argv.push_back(a.data());
        argv.push_back(nullptr);
        jobs[i].pid = fork();
        ASSERT_GE(jobs[i].pid, 0);
        if (jobs[i].pid == 0) {
            usleep(useconds_t(us));
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        waitpid(jobs[i].pid, &jobs[i].status, 0);
        jobs[i].out = readFile(dir + "/job" + std::to_string(i) + ".out");
        jobs[i].err = readFile(dir + "/job" + std::to_string(i) + ".err");
    }
}

void expectAllSucceeded(const std::vector<Job>& jobs) {
    for (const Job& j : jobs) {
        EXPECT_TRUE(WIFEXITED(j.status) && WEXITSTATUS(j.status) == 0)
            << j.args[0] << " ended with status " << j.status << ": " << j.err;
    }
}

std::set<std::string> listedKeys(const std::string& shelf) {
    const testutil::RunResult r = runZemlo({"--list", shelf});
    EXPECT_EQ(r.code, 0) << r.err;
    std::set<std::string> keys;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) keys.insert(line.substr(0, line.find(' ')));
    return keys;
}

TEST(ParallelWriters, TwentyImportsIntoANewShelfAllLand) {
    std::mt19937 rnd(28);
    for (int round = 0; round < 3; ++round) {
        TempDir dir;
        const std::string shelf = dir / "c.zeshelf";
        std::vector<Job> jobs;
        std::set<std::string> want;
        for (int i = 1; i <= 20; ++i) {
            const std::string key = "p" + std::to_string(i);
            writeFile(dir / (key + ".bib"), "@misc{" + key + ", title = {Paper " + std::to_string(i) + "}}\n");
            jobs.push_back(Job{{"--import", dir / (key + ".bib"), shelf}});
            want.insert(key);
        }
        runTogether(jobs, dir.path(), rnd, 20000);
        expectAllSucceeded(jobs);
        for (const Job& j : jobs) EXPECT_EQ(j.out, "1 added, 0 updated, 0 already here -> " + shelf + "\n");
        EXPECT_EQ(listedKeys(shelf), want) << "round " << round;
    }
}

// Adds and imports together on a shelf that has a kept export: every paper
// and every reference lands, and the kept export, rewritten by each save
// under the lock, ends up with all of them.
TEST(ParallelWriters, AddsImportsAndTheKeptExportAllLand) {
    std::mt19937 rnd(6);
    for (int round = 0; round < 3; ++round) {
        TempDir dir;
        const std::string shelf = dir / "s.zeshelf";
        writeFile(dir / "first.bib", "@misc{first, title = {First}}\n");
        ASSERT_EQ(runZemlo({"--import", dir / "first.bib", shelf}).code, 0);
        ASSERT_EQ(runZemlo({"--keep", shelf, "all.bib"}).code, 0);
        std::vector<Job> jobs;
        for (int i = 0; i < 6; ++i) {
            const std::string pdf = dir / ("paper" + std::to_string(i) + ".pdf");
            writeFile(pdf, "%PDF-1.4\n% paper " + std::to_string(i) + "\n" + std::string(20000 + 1000 * i, char('a' + i)));
            jobs.push_back(Job{{"--add", shelf, pdf}});
            const std::string key = "q" + std::to_string(i);
            writeFile(dir / (key + ".bib"), "@misc{" + key + ", title = {Q " + std::to_string(i) + "}}\n");
            jobs.push_back(Job{{"--import", dir / (key + ".bib"), shelf}});
        }
        std::shuffle(jobs.begin(), jobs.end(), rnd);
        runTogether(jobs, dir.path(), rnd, 30000);
        expectAllSucceeded(jobs);

        const testutil::RunResult check = runZemlo({"--check", shelf});
        EXPECT_EQ(check.code, 0) << check.err;
        EXPECT_TRUE(check.out.starts_with("ok  13 references, 6 papers, ")) << "round " << round << ": " << check.out;
        const std::set<std::string> keys = listedKeys(shelf);
        EXPECT_EQ(keys.size(), 13u);
        const std::string kept = readFile(dir / "all.bib");
        for (const std::string& key : keys) EXPECT_NE(kept.find("{" + key + ","), std::string::npos) << key;
    }
}

// Another program holds the shelf, with flock(1) as a script would: a job
// that waits for more than a second says so once, then does its work.
TEST(ParallelWriters, AJobThatWaitsSaysSo) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeFile(dir / "a.bib", "@misc{a, title = {A}}\n");
    writeFile(dir / "b.bib", "@misc{b, title = {B}}\n");
    ASSERT_EQ(runZemlo({"--import", dir / "a.bib", shelf}).code, 0);

    for (const double hold : {1.8, 0.3}) {
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            const int fd = ::open(shelf.c_str(), O_RDONLY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            usleep(useconds_t(hold * 1e6));
            _exit(0);
        }
        // Wait until the holder has the lock.
        for (int i = 0; i < 200; ++i) {
            const int fd = ::open(shelf.c_str(), O_RDONLY);
            const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
            if (taken) break;
            usleep(5000);
        }
        const auto start = std::chrono::steady_clock::now();
        const testutil::RunResult r = runZemlo({"--import", dir / "b.bib", shelf});
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int status = 0;
        waitpid(holder, &status, 0);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_GE(took, hold - 0.1) << "the job did not wait for the holder";
        if (hold > 1)
            EXPECT_EQ(r.err, "waiting for " + shelf + ": another program is writing it\n");
        else
            EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(listedKeys(shelf), (std::set<std::string>{"a", "b"}));
}

}  // namespace
