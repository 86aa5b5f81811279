// Cutting lines into runs of one face, direction and script, in visual
// order, as the screen and the printer shape them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/runs.h"

using namespace zemlo::text;

namespace {

// Each run as "text@face/level", left to right.
std::vector<std::string> describe(const std::string& line, const FaceChooser& chooser, const LineLevels& levels = {}) {
    std::vector<std::string> out;
    for (const TextRun& r : itemize(line, chooser, levels))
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

TEST(Runs, WrappedLinesKeepTheirParagraphsDirection) {
    // An Arabic title ending in Latin words: a right-to-left paragraph, so
    // its final full stop stands at the left end of its last line, even
    // when that line holds only Latin words (alone, that line would be a
    // left-to-right paragraph with the stop at its right end).
    const std::string title = "\u0645\u064A\u0643\u0627\u0646\u064A\u0643\u0627 \u0627\u0644\u0643\u0645 naïve café.";
    const std::string arabic = title.substr(0, title.find(" naïve"));
    const std::vector<std::string> lines = {arabic, "naïve café."};
    const std::vector<LineLevels> levels = lineLevels(title, lines);
    ASSERT_EQ(levels.size(), 2u);
    ASSERT_EQ(levels[1].size(), lines[1].size());
    EXPECT_EQ(describe(lines[1], oneFace), (std::vector<std::string>{"naïve café.@0/0"}));
    EXPECT_EQ(describe(lines[1], oneFace, levels[1]), (std::vector<std::string>{".@0/1", "naïve café@0/2"}));
    // The first line is right to left either way.
    EXPECT_EQ(describe(lines[0], oneFace, levels[0]), describe(lines[0], oneFace));

    // Line feeds part paragraphs, each with its own direction; a paragraph
    // with nothing right to left gives its lines no levels.
    const std::string text = "Plain words here\n" + title + "\n\nend";
    const std::vector<std::string> wrapped = {"Plain words", "here", arabic, "naïve", "café.", "", "end"};
    const std::vector<LineLevels> all = lineLevels(text, wrapped);
    ASSERT_EQ(all.size(), wrapped.size());
    for (size_t i : {0, 1, 5, 6}) EXPECT_TRUE(all[i].empty()) << wrapped[i];
    EXPECT_EQ(describe(wrapped[3], oneFace, all[3]), (std::vector<std::string>{"naïve@0/2"}));
    EXPECT_EQ(describe(wrapped[4], oneFace, all[4]), (std::vector<std::string>{".@0/1", "café@0/2"}));

    // White space ending a line goes back to the paragraph's level: the
    // blank after "naïve" sits at the line's left end, not inside the run.
    const std::vector<LineLevels> spaced = lineLevels(title, {arabic, "naïve ", "café."});
    EXPECT_EQ(describe("naïve ", oneFace, spaced[1]), (std::vector<std::string>{" @0/1", "naïve@0/2"}));

    // Lines that are not pieces of the text get no levels, and nothing breaks.
    EXPECT_EQ(lineLevels(title, {"something else"}), (std::vector<LineLevels>{{}}));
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
