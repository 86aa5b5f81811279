// The content hash that names a paper in the text index: SHA-256 of its
// bytes, so two different papers never share an entry and one paper on two
// shelves is indexed once.
#pragma once

#include <string>
#include <string_view>

namespace zemlo::fulltext {

// 64 lower-case hex digits.
std::string paperHash(std::string_view bytes);

}  // namespace zemlo::fulltext
