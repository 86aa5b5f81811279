// Helpers of the edit steps: the limits of the undo history, and the check
// that a typed field name can be stored. The App keeps at most kMaxSteps
// undoable steps and, together with the redo list, at most kMaxHistoryBytes
// of recorded changes and papers (what is really held: shared buffers
// once); the oldest steps go first, and the newest is always kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace zemlo::history {

inline constexpr std::size_t kMaxSteps = 300;
inline constexpr std::size_t kMaxHistoryBytes = std::size_t(1) << 30;

// The bytes a step holds: its change, the label, the papers' names and
// bytes, each shared buffer counted once.
std::size_t stepBytes(const App::Step& step);

// Drops the oldest undo steps until at most maxSteps remain and the undo
// and redo lists together hold at most maxBytes, keeping the newest step.
// A buffer that several steps share is counted once, and papers' bytes that
// `live` (the shelf's papers now) also holds are not counted at all: the
// history costs nothing for them. Returns the state of the newest step it
// dropped (where the oldest kept step now starts), 0 when it dropped none.
uint64_t trim(std::vector<App::Step>& undo, const std::vector<App::Step>& redo, std::size_t maxSteps,
          std::size_t maxBytes, const std::vector<Doc>& live = {});

}  // namespace zemlo::history

namespace zemlo {

// A typed field name in lower case (as field names are read back), or an
// empty string when it cannot be stored: empty, or holding blanks, control
// bytes or one of the characters the shelf text and BibTeX give a meaning
// ("#%'(),={}@ and the backslash).
std::string fieldName(std::string_view typed);

}  // namespace zemlo
