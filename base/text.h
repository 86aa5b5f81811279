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

}  // namespace zemlo
