// The command-line jobs against hostile shelves and a full disk: names from
// a shelf file never leave the folder they are extracted into, and a save or
// an export that runs out of room says so and leaves the previous file as it
// was, with no temporary file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::readFile;
using testutil::RunResult;
using testutil::runZemlo;
using testutil::TempDir;
using testutil::writeFile;

// Every file under `root`, relative to it, sorted.
std::vector<std::string> filesUnder(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& f : fs::recursive_directory_iterator(root))
        if (!f.is_directory()) out.push_back(fs::relative(f.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs zemlo-cite with a file size limit of `kib` KiB; the limit signal is
// ignored so writes past it fail with EFBIG, as on a full disk.
RunResult runLimited(int kib, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"bash", "-c", "trap '' XFSZ; ulimit -f " + std::to_string(kib) + "; exec \"$0\" \"$@\"",
                                  ZEMLO_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run(argv);
}

TEST(ExtractHardening, HostileMemberNamesStayInsideTheFolder) {
    TempDir dir;
    // The shelf sits two folders down, so "../../x" would still land inside
    // the temporary folder where the test can see it.
    const std::string deep = dir / "a/b";
    fs::create_directories(deep);
    const std::string shelf = deep + "/hostile.zeshelf";
    fs::copy_file(testutil::dataDir() + "/hardening/traversal.zip", shelf);
    const std::string out = deep + "/out";

    RunResult r = runZemlo({"--extract", shelf, out});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "8 papers written to " + out + "\n");

    std::vector<std::string> all = filesUnder(dir.path());
    for (const std::string& f : all) {
        EXPECT_TRUE(f == "a/b/hostile.zeshelf" || f.starts_with("a/b/out/")) << f;
        const std::string name = f.substr(f.rfind('/') + 1);
        EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20; })) << f;
        EXPECT_EQ(name.find('\\'), std::string::npos) << f;
        EXPECT_FALSE(name.starts_with(".")) << f;
    }
    for (const char* outside : {"/tmp/escaped7", "/escaped4", "/abs/escaped4"})
        EXPECT_FALSE(testutil::fileExists(outside)) << outside;
    // The papers whose names only lost their dangerous parts arrive whole.
    for (const char* name : {"_.._escaped1", "_.._escaped2", "C__escaped3", "_abs_escaped4", "ctl__[2J_name"})
        EXPECT_EQ(readFile(out + "/" + name), "%PDF-1.4 paper") << name;
}

TEST(FullDiskHardening, FailedSavesAndExportsKeepThePreviousFile) {
    TempDir dir;
    const std::string shelf = dir / "s.zeshelf";
    writeFile(dir / "small.pdf", "%PDF-1.4\n" + std::string(20000, 's'));
    writeFile(dir / "large.pdf", "%PDF-1.4\n" + std::string(400000, 'L'));
    ASSERT_EQ(runZemlo({"--add", shelf, dir / "small.pdf"}).code, 0);
    const std::string before = readFile(shelf);

    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    writeFile(dir / "one.bib", "@misc{one, title = {One}}\n");
    const std::vector<Case> saves = {
        {"add", {"--add", shelf, dir / "large.pdf"}},
        {"import", {"--import", dir / "one.bib", shelf}},
    };
    for (const Case& c : saves) {
        // Room for the old shelf but not for the new one beside it.
        RunResult r = runLimited(c.args[0] == "--add" ? 200 : 10, c.args);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.err, "cannot write " + shelf + ": the file is too large for its limit\n") << c.what;
        EXPECT_EQ(readFile(shelf), before) << c.what;
        EXPECT_EQ(filesUnder(dir.path()), (std::vector<std::string>{"large.pdf", "one.bib", "s.zeshelf", "small.pdf"}))
            << c.what;
    }

    // An export that does not fit leaves the previous export untouched.
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "@misc{m" + std::to_string(i) + ", title = {Entry number " + std::to_string(i) + "}}\n";
    writeFile(dir / "many.bib", many);
    ASSERT_EQ(runZemlo({"--import", dir / "many.bib", shelf}).code, 0);
    const std::string exported = dir / "out.bib";
    writeFile(exported, "% my own notes, not to be lost\n");
    RunResult r = runLimited(16, {"--export", shelf, exported});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "cannot write\n");
    EXPECT_EQ(readFile(exported), "% my own notes, not to be lost\n");
    EXPECT_EQ(filesUnder(dir.path()),
              (std::vector<std::string>{"large.pdf", "many.bib", "one.bib", "out.bib", "s.zeshelf", "small.pdf"}));

    // With room, the export replaces it.
    r = runZemlo({"--export", shelf, exported});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(readFile(exported).find("@misc{m1999,"), std::string::npos);
}

}  // namespace
