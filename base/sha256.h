// SHA-256 of bytes, as 64 lower-case hex digits (OpenSSL's EVP digest).
#pragma once

#include <string>
#include <string_view>

namespace zemlo {

std::string sha256Hex(std::string_view bytes);

}  // namespace zemlo
