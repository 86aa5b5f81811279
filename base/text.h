// Small byte-string helpers shared by every folder.
#pragma once

#include <string>
#include <string_view>

namespace zemlo {

// Space, tab, line feed, vertical tab, form feed and carriage return.
inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// `s` without the bytes of `blanks` at both ends.
std::string_view trim(std::string_view s, std::string_view blanks = kWhitespace);

// `s` with every byte for which `keep` is false written as "%" and two
// upper-case hex digits.
std::string percentEncode(std::string_view s, bool (*keep)(unsigned char));

// `s` fit to be printed on a terminal as part of one line: every control
// byte (C0 including tab and line feed, and DEL), both bytes of a C1
// control (U+0080 to U+009F) and every byte that is not part of valid UTF-8
// written as "\x" and two lower-case hex digits; all other text, ASCII and
// valid UTF-8 alike, kept as it is.
std::string terminalSafe(std::string_view s);
// terminalSafe(s) appended to `out`.
void appendTerminalSafe(std::string& out, std::string_view s);

// A count and its noun: counted(1, "entry", "entries") is "1 entry",
// counted(2, ...) "2 entries".
std::string counted(std::size_t n, std::string_view one, std::string_view many);

}  // namespace zemlo
