/*
 * Forwards the paper's bytes to sha256Hex, whose hex result names the paper.
 */
#include "fulltext/hash.h"

#include "base/sha256.h"

namespace zemlo::fulltext {

std::string paperHash(std::string_view bytes) { return sha256Hex(bytes); }

}  // namespace zemlo::fulltext
