// What a person types into the paper search, turned into an FTS5 query
// that can never be a syntax error: words, "quoted phrases" and prefix*
// words, all of which must occur. Quotes and operators typed by hand are
// taken as text, never as query syntax.
#pragma once

#include <string>
#include <string_view>

namespace zemlo::fulltext {

// The FTS5 query; empty when the text holds no word.
std::string ftsQuery(std::string_view typed);

}  // namespace zemlo::fulltext
