/*
 * Turns two progress numbers into a whole percentage, rounded down: 2 out of 3 gives 66.
 */
#include "rules/load_progress.h"

#include <algorithm>
#include <cstdint>

namespace snapvane {

std::optional<int> LoadPercent(int progress, int progress_max) {
    if (progress <= 0 || progress_max <= 0) return std::nullopt;
    const int p = std::min(progress, progress_max);
    return static_cast<int>(std::int64_t{p} * 100 / progress_max);
}

} // namespace snapvane
