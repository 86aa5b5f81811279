// Cutting lines into runs of one face, direction and script, in visual
// order, as the screen and the printer shape them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/runs.h"

using namespace zemlo::text;

namespace {

// Each run as "text@face/level", left to right.
std::vector<std::string> describe(const std::string& line, const FaceChooser& chooser) {
    std::vector<std::string> out;
    for (const TextRun& r : itemize(line, chooser))
        out.push_back(line.substr(r.start, r.end - r.start) + "@" + std::to_string(r.face) + "/" +
                      std::to_string(int(r.level)));
    return out;
}

int oneFace(uint32_t) { return 0; }

// The word cut at every place a line may break inside it.
std::vector<std::string_view> pieces(std::string_view word) {
    std::vector<std::string_view> out;
    for (size_t from = 0;;) {
        const size_t end = pieceEnd(word, from);
        out.push_back(word.substr(from, end - from));
        if (end >= word.size()) return out;
        from = end;
    }
}

}  // namespace

TEST(Runs, BidiLevelsAndVisualOrder) {
    const struct {
        std::string line;
        std::vector<std::string> runs;
    } cases[] = {
        {"", {}},
        {"plain text", {"plain text@0/0"}},
        // Hebrew inside Latin: one right-to-left run between the two Latin ones.
        {"see ספר הזוהר now", {"see @0/0", "ספר הזוהר@0/1", " now@0/0"}},
        // A line that starts right to left is a right-to-left paragraph: the
        // Latin word (level 2) and the Hebrew around it change places.
        {"ספר Zohar הזוהר", {" הזוהר@0/1", "Zohar@0/2", "ספר @0/1"}},
        // Digits inside Arabic keep their left-to-right order.
        {"كتاب 2020", {"2020@0/2", "كتاب @0/1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.line, oneFace), c.runs) << c.line;
}

TEST(Runs, FacesAndScriptsSplitRuns) {
    // Han from face 1; the space between stays with the run it is in.
    const auto chooser = [](uint32_t cp) { return cp >= 0x4E00 && cp <= 0x9FFF ? 1 : 0; };
    EXPECT_EQ(describe("Wang 王小明 (2020)", chooser),
              (std::vector<std::string>{"Wang @0/0", "王小明@1/0", " (2020)@0/0"}));
    // Latin and Greek in one face are still shaped apart.
    const std::vector<TextRun> runs = itemize("abc αβγ", oneFace);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].script, HB_SCRIPT_LATIN);
    EXPECT_EQ(runs[1].script, HB_SCRIPT_GREEK);
    // A combining mark stays with its base even when the chooser would not
    // pick the same face for it.
    const auto marks = [](uint32_t cp) { return cp == 0x0301 ? 2 : 0; };
    EXPECT_EQ(describe("e\xCC\x81t", marks), (std::vector<std::string>{"e\xCC\x81t@0/0"}));
}

TEST(Runs, MalformedUtf8IsReadByteByByteWithoutOverrun) {
    size_t length = 0;
    EXPECT_EQ(decodeUtf8("\xE6\xB7", 0, length), 0x1B7u);  // cut short: the bytes that are there
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(itemize("a\xF0", oneFace).back().end, 2u);
}

TEST(Runs, IdeographicWordsBreakBetweenCharacters) {
    const struct {
        std::string word;
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"fjord", {"fjord"}},
        {"", {""}},
        {"深度学习", {"深", "度", "学", "习"}},
        // No break before a closing mark or after an opening bracket.
        {"研究。", {"研", "究。"}},
        {"「論文」", {"「論", "文」"}},
        {"AI技术", {"AI", "技", "术"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces(c.word), c.pieces) << c.word;
}
