// Text made safe for a terminal: controls and broken UTF-8 escaped, every
// other text, in any script, left exactly as it was.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace {

TEST(TerminalSafe, EscapesControlsAndBrokenUtf8Only) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Smith2020 a plain title", "Smith2020 a plain title"},
        {"back\\slash {braces} ~ \"quotes\"", "back\\slash {braces} ~ \"quotes\""},
        {"Gödel, Erdős, Ἀριστοτέλης, 数学, 🙂", "Gödel, Erdős, Ἀριστοτέλης, 数学, 🙂"},
        {"\x1b[2Jgone", "\\x1b[2Jgone"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"one\ttwo\nthree\rfour", "one\\x09two\\x0athree\\x0dfour"},
        {"nul\0byte"s, "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        // C1 controls, as UTF-8 and as lone bytes.
        {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
        {"lone\x9b" "2J", "lone\\x9b2J"},
        // Not UTF-8: stray continuation, truncated, overlong, surrogate, too large.
        {"\x80x", "\\x80x"},
        {"caf\xc3", "caf\\xc3"},
        {"\xe6\x95x", "\\xe6\\x95x"},
        {"\xc0\x80", "\\xc0\\x80"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
        // The last valid code points of each length stay.
        {"\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(zemlo::terminalSafe(in), out) << in;

    // Every position in and around the eight-byte blocks scanned at once,
    // with the bytes at the edges of the printable range.
    std::string printable;
    for (int c = 0x20; c < 0x7F; ++c) printable += static_cast<char>(c);
    EXPECT_EQ(zemlo::terminalSafe(printable), printable);
    const std::pair<char, const char*> edges[] = {{'\x00', "\\x00"}, {'\x1f', "\\x1f"}, {'\x7f', "\\x7f"},
                                                  {'\x80', "\\x80"}, {'\xff', "\\xff"}};
    for (std::size_t at = 0; at < 20; ++at)
        for (const auto& [byte, escaped] : edges) {
            std::string in(19, ' ');
            in.insert(at, 1, byte);
            EXPECT_EQ(zemlo::terminalSafe(in), std::string(at, ' ') + escaped + std::string(19 - at, ' ')) << at;
        }

    std::string appended = "key ";
    zemlo::appendTerminalSafe(appended, "a\nb");
    EXPECT_EQ(appended, "key a\\x0ab");
}

}  // namespace
