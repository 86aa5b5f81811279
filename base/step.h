// Long reading and writing tell how far they are through a Step: `done` of
// `total` (entries or bytes), answered with false to stop the work.
#pragma once

#include <cstddef>
#include <functional>

namespace zemlo {

using Step = std::function<bool(std::size_t done, std::size_t total)>;

// How many entries the readers and writers handle between two calls.
inline constexpr std::size_t kStepEvery = 1024;

}  // namespace zemlo
