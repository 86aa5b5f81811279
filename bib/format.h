// Formatted references: one entry as one line of readable text, the way a
// bibliography shows it. Plain UTF-8, LaTeX already resolved.
#pragma once

#include <string>
#include <string_view>

#include "bib/entry.h"

namespace zemlo::bib {

// Reference styles; the settings store AuthorYear as "authoryear" and
// Numeric as "numeric".
enum class Style { AuthorYear = 0, Numeric = 1, Short = 2 };

// Where a DOI is appended to make a link.
inline constexpr std::string_view kDoiResolver = "https://doi.org/";

// One reference as text. `number` is the position in a numbered list, used
// by Numeric only and only when greater than 0.
std::string format(const Entry& entry, Style style, long number = 0);

// A stored DOI without what people put before it: blanks, "doi:", or a
// resolver link (https://doi.org/, http://dx.doi.org/ and the like).
std::string_view bareDoi(std::string_view doi);

// True when two displayed texts name the same thing, as a booktitle copied
// from the title does: equal but for ASCII case, blanks at either end and
// a final full stop.
bool sameText(std::string_view a, std::string_view b);

}  // namespace zemlo::bib
