// The PDF metadata reader's pass over a whole file: every occurrence of a
// handful of short needles, found in one pass. Used by pdfmeta.cpp and its
// tests only.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "pdf/pdfmeta.h"

namespace zemlo {

namespace pdfmeta {

// Calls found(k, p) for every position p where needles[k] occurs in text, in
// increasing order of p (and of k at one position). Needles have 2 to 32
// bytes and at most eight different first two bytes.
//
// Without readAt the pass reads text itself. With it, the pass reads the
// file through readAt, `piece` bytes at a time (with the last few of the
// previous piece carried over, so a needle across two pieces is seen), into a buffer that stays in
// the processor's cache, and text (the same bytes) is looked at only where
// found() looks: a mapped file's pages are then never touched except around
// what was found. A failing readAt ends the pass there.
void findEach(std::string_view text, std::span<const std::string_view> needles, const ReadAt& readAt,
              std::size_t piece, const std::function<void(std::size_t k, std::size_t p)>& found);

}  // namespace pdfmeta

}  // namespace zemlo
