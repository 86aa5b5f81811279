// --extract into a folder someone else may have prepared: whatever already
// sits under a paper's name (a link to a file elsewhere, a named pipe, a
// folder) is never written through or opened, papers of one name all
// arrive, and the report counts the files really written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::readFile;
using testutil::RunResult;
using testutil::TempDir;
using testutil::writeFile;

// A shelf archive with these papers (name inside docs/, bytes), written by
// Python's zipfile module, which lets one archive hold two members of one
// name as a hostile shelf may.
void writeShelf(const std::string& path, const std::vector<std::pair<std::string, std::string>>& papers) {
    std::vector<std::string> argv{"/usr/bin/python3", "-W", "ignore", "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    z.writestr('shelf', 'zemlo cite 1\\n')\n"
                                  "    for i in range(2, len(sys.argv), 2):\n"
                                  "        z.writestr('docs/' + sys.argv[i], sys.argv[i + 1])\n",
                                  path};
    for (const auto& [name, data] : papers) {
        argv.push_back(name);
        argv.push_back(data);
    }
    RunResult r = testutil::run(argv);
    ASSERT_EQ(r.code, 0) << r.err;
}

// What a folder holds, one line a name, sorted: "name = bytes" for a file,
// "name -> target" for a link, "name |" for a named pipe, "name/" for a
// folder. Links are not followed.
std::vector<std::string> contents(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(folder)) {
        const std::string name = f.path().filename();
        const fs::file_status st = f.symlink_status();
        if (fs::is_symlink(st))
            out.push_back(name + " -> " + fs::read_symlink(f.path()).string());
        else if (fs::is_fifo(st))
            out.push_back(name + " |");
        else if (fs::is_directory(st))
            out.push_back(name + "/");
        else
            out.push_back(name + " = " + readFile(f.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Case {
    const char* what;
    // Prepares the folder `out`, beside which `outside` is a folder with a
    // file "secret" holding "keep me".
    std::function<void(const std::string& out, const std::string& outside)> prepare;
    std::vector<std::pair<std::string, std::string>> papers;
    std::vector<std::string> after;  // contents(out) afterwards
    std::size_t written;
    std::string err;  // with "OUT" for the folder
};

TEST(ExtractFolder, WhatIsAlreadyThereIsNeverWrittenThroughOrOpened) {
    const std::vector<Case> cases = {
        {"a link to a file outside",
         [](const std::string& out, const std::string& outside) {
             fs::create_symlink(outside + "/secret", out + "/p.pdf");
         },
         {{"p.pdf", "paper"}},
         {"p.pdf = paper"},
         1,
         ""},
        {"a link to a folder outside",
         [](const std::string& out, const std::string& outside) { fs::create_symlink(outside, out + "/p.pdf"); },
         {{"p.pdf", "paper"}},
         {"p.pdf = paper"},
         1,
         ""},
        {"a hard link to a file outside",
         [](const std::string& out, const std::string& outside) {
             ASSERT_EQ(::link((outside + "/secret").c_str(), (out + "/p.pdf").c_str()), 0);
         },
         {{"p.pdf", "paper"}},
         {"p.pdf = paper"},
         1,
         ""},
        {"the file of an earlier extract",
         [](const std::string& out, const std::string&) { writeFile(out + "/p.pdf", "older"); },
         {{"p.pdf", "paper"}},
         {"p.pdf = paper"},
         1,
         ""},
        {"a named pipe",
         [](const std::string& out, const std::string&) { ASSERT_EQ(::mkfifo((out + "/p.pdf").c_str(), 0600), 0); },
         {{"p.pdf", "paper"}, {"q.pdf", "other"}},
         {"p (2).pdf = paper", "p.pdf |", "q.pdf = other"},
         2,
         "OUT/p.pdf: left as it is (not a file this job replaces); written as p (2).pdf\n"},
        {"a folder",
         [](const std::string& out, const std::string&) {
             fs::create_directory(out + "/p.pdf");
             writeFile(out + "/p.pdf/inside", "mine");
         },
         {{"p.pdf", "paper"}},
         {"p (2).pdf = paper", "p.pdf/"},
         1,
         "OUT/p.pdf: left as it is (not a file this job replaces); written as p (2).pdf\n"},
        {"three papers of one name",
         [](const std::string&, const std::string&) {},
         {{"p.pdf", "one"}, {"p.pdf", "two"}, {"p.pdf", "three"}, {"noext", "a"}, {"noext", "b"}},
         {"noext (2) = b", "noext = a", "p (2).pdf = two", "p (3).pdf = three", "p.pdf = one"},
         5,
         ""},
        {"a pipe where the second of two names would go",
         [](const std::string& out, const std::string&) {
             ASSERT_EQ(::mkfifo((out + "/p (2).pdf").c_str(), 0600), 0);
         },
         {{"p.pdf", "one"}, {"p.pdf", "two"}},
         {"p (2).pdf |", "p (3).pdf = two", "p.pdf = one"},
         2,
         "OUT/p (2).pdf: left as it is (not a file this job replaces); written as p (3).pdf\n"},
        {"names with path parts",
         [](const std::string&, const std::string&) {},
         {{"../../up.pdf", "1"}, {"sub/../../../x.pdf", "2"}, {"/abs/y.pdf", "3"}, {"..", "4"}, {"a/b.pdf", "5"}},
         {"_.._up.pdf = 1", "_abs_y.pdf = 3", "a_b.pdf = 5", "document = 4", "sub_.._.._.._x.pdf = 2"},
         5,
         ""},
        {"a control byte in the name of a pipe",
         [](const std::string& out, const std::string&) { ASSERT_EQ(::mkfifo((out + "/e\x7f.pdf").c_str(), 0600), 0); },
         {{"e\x7f.pdf", "paper"}},
         {"e\x7f (2).pdf = paper", "e\x7f.pdf |"},
         1,
         "OUT/e\\x7f.pdf: left as it is (not a file this job replaces); written as e\\x7f (2).pdf\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string shelf = dir / "s.zeshelf", out = dir / "out", outside = dir / "outside";
        writeShelf(shelf, c.papers);
        fs::create_directory(out);
        fs::create_directory(outside);
        writeFile(outside + "/secret", "keep me");
        c.prepare(out, outside);

        // A pipe opened for writing would block until someone reads it.
        RunResult r = testutil::run({"timeout", "20", ZEMLO_EXE, "--extract", shelf, out});
        std::string err = c.err;
        for (std::size_t at; (at = err.find("OUT")) != std::string::npos;) err.replace(at, 3, out);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, std::to_string(c.written) + (c.written == 1 ? " paper" : " papers") + " written to " + out + "\n");
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(contents(out), c.after);
        EXPECT_EQ(contents(outside), std::vector<std::string>{"secret = keep me"});
        const std::vector<std::string> beside{"out/", "outside/", "s.zeshelf = " + readFile(shelf)};
        EXPECT_EQ(contents(dir.path()), beside);
    }
}

}  // namespace
