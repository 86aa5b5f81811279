#include "text/features.h"

namespace zemlo {

// Reads a HarfBuzz feature list: the text is cut at separators, and each piece is trimmed and
// parsed, with the ones that parse kept in order.
std::vector<hb_feature_t> parseFeatures(std::string_view text) {
    std::vector<hb_feature_t> out;
    size_t start = 0;
    // The <= lets the piece after the last separator be read, so "kern," gives kern and then an
    // empty piece that is skipped.
    while (start <= text.size()) {
        size_t end = text.find_first_of(",; ", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(start, end - start);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        hb_feature_t feature;
        if (!piece.empty() && hb_feature_from_string(piece.data(), int(piece.size()), &feature))
            out.push_back(feature);
        start = end + 1;
    }
    return out;
}

}  // namespace zemlo
