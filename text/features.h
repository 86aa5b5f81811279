// OpenType feature lists for shaping, read from a text such as
// "calt,liga,kern,tnum" or "kern; -liga".
#pragma once

#include <string_view>
#include <vector>

#include <hb.h>

namespace zemlo {

// Pieces are separated by commas, semicolons or spaces and trimmed of spaces
// and tabs; each is read with HarfBuzz's feature syntax ("tag", "-tag",
// "tag=2", "tag[3:5]"). Pieces that do not parse are skipped.
std::vector<hb_feature_t> parseFeatures(std::string_view text);

}  // namespace zemlo
