// Font discovery: the candidate order and what counts as an existing file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/fontfind.h"
#include "support/testutil.h"

using namespace zemlo;

namespace {

const std::string kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Sets (or unsets) an environment variable for the life of the object.
class EnvVar {
public:
    // Saves the current value before changing it so the destructor can put it back. Passing
    // std::nullopt unsets the variable rather than setting it to an empty string.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it was unset before. Objects on the same
    // name are destroyed in reverse order, so each one undoes only its own change.
    ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Keeps the caller's pointer, so the name must outlive the object; string literals do.
    const char* name_;
    // Empty when the variable was unset at construction.
    std::optional<std::string> old_;
};

}  // namespace

// A symlink to a regular file counts as existing. A directory with a font-like name does not, and
// neither does a missing path or an empty one.
TEST(FontFind, FileExistsWantsARegularFile) {
    testutil::TempDir dir;
    testutil::writeFile(dir / "font.ttf", "x");
    std::filesystem::create_directory(dir / "serif.otf");
    std::filesystem::create_symlink(dir / "font.ttf", dir / "link.ttf");
    EXPECT_TRUE(fileExists(dir / "font.ttf"));
    EXPECT_TRUE(fileExists(dir / "link.ttf"));
    EXPECT_FALSE(fileExists(dir / "serif.otf"));
    EXPECT_FALSE(fileExists(dir / "missing.ttf"));
    EXPECT_FALSE(fileExists(""));
}

TEST(FontFind, CandidateOrder) {
    // USERPROFILE is cleared so that HOME alone decides the home candidate; the inner block below
    // shows that a set USERPROFILE takes precedence.
    EnvVar profile("USERPROFILE", std::nullopt);
    EnvVar home("HOME", "/home/u");
    // These fixed system paths end every list, in this order, after the variant's own entries.
    const std::vector<std::string> tail = {
        "C:/Windows/Fonts/georgia.ttf",
        "C:/Windows/Fonts/times.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        "/System/Library/Fonts/Menlo.ttc",
        "/System/Library/Fonts/Supplemental/Times New Roman.ttf",
        "/Library/Fonts/Times New Roman.ttf",
    };
    const auto serif = systemFontCandidates(false);
    // Serif has the bundled asset, the home candidate and then the tail: 2 + 7 = 9 entries.
    ASSERT_EQ(serif.size(), 2 + tail.size());
    EXPECT_TRUE(serif[0].ends_with("assets/fonts/serif.otf")) << serif[0];
    EXPECT_EQ(serif[1], "/home/u/Projects/kelmanworth/fonts/PemraFull.otf");
    EXPECT_EQ(std::vector<std::string>(serif.begin() + 2, serif.end()), tail);

    const auto mono = systemFontCandidates(true);
    // Mono inserts the Consolas path before the tail: 3 + 7 = 10 entries.
    ASSERT_EQ(mono.size(), 3 + tail.size());
    EXPECT_TRUE(mono[0].ends_with("assets/fonts/mono.otf")) << mono[0];
    EXPECT_EQ(mono[1], "/home/u/Projects/kelmanworth/fonts/PemraMono.otf");
    EXPECT_EQ(mono[2], "C:/Windows/Fonts/consola.ttf");
    EXPECT_EQ(std::vector<std::string>(mono.begin() + 3, mono.end()), tail);

    {
        // Scoped so the destructor unsets USERPROFILE again before HOME is removed below.
        EnvVar win("USERPROFILE", "C:/Users/u");
        EXPECT_EQ(systemFontCandidates(false)[1], "C:/Users/u/Projects/kelmanworth/fonts/PemraFull.otf");
    }
    EnvVar noHome("HOME", std::nullopt);
    // With neither variable set, only the home candidate drops out: 1 + 7 = 8.
    EXPECT_EQ(systemFontCandidates(false).size(), 1 + tail.size()) << "no home folder, no home candidate";

    const auto runes = runeFontCandidates();
    ASSERT_EQ(runes.size(), 6u);
    EXPECT_EQ(runes.front(), "C:/Windows/Fonts/seguihis.ttf");
    EXPECT_EQ(runes[2], "/usr/share/fonts/truetype/noto/NotoSansRunic-Regular.ttf");
    EXPECT_EQ(runes.back(), "/Library/Fonts/NotoSansRunic-Regular.ttf");
}

TEST(FontFind, FirstExistingCandidateWins) {
    if (!fileExists(kDejaVuMono)) GTEST_SKIP() << "DejaVu fonts not installed";
    testutil::TempDir dir;
    EnvVar profile("USERPROFILE", std::nullopt);
    // An empty temporary HOME means no user font exists, so the system tail decides.
    EnvVar home("HOME", dir.path());

    // With DejaVu installed and nothing of the user's, both searches find
    // DejaVu Sans Mono: it is the first Unix candidate of both.
    EXPECT_EQ(findSystemFont(false), kDejaVuMono);
    EXPECT_EQ(findSystemFont(true), kDejaVuMono);

    const std::string fonts = dir / "Projects/kelmanworth/fonts";
    std::filesystem::create_directories(fonts);
    testutil::writeFile(fonts + "/PemraFull.otf", "x");
    std::filesystem::create_directory(fonts + "/PemraMono.otf");  // a folder does not count
    // The home candidate comes before the tail, so a real file there beats DejaVu.
    EXPECT_EQ(findSystemFont(false), fonts + "/PemraFull.otf");
    EXPECT_EQ(findSystemFont(true), kDejaVuMono);
}
