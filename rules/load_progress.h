#pragma once

#include <optional>

namespace snapvane {

// The load percentage for a progress report of progress out of progress_max: progress is capped
// at progress_max and the product is formed in 64 bits, so the result lies in 0..100. No value
// when either number is zero or negative: loading has stopped.
std::optional<int> LoadPercent(int progress, int progress_max);

} // namespace snapvane
