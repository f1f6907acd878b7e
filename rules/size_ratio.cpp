/*
 * Turns two byte counts into a whole percentage, guarding the division and the cast.
 */
#include "rules/size_ratio.h"

#include <algorithm>
#include <cmath>

namespace snapvane {

int JpegPercentOfBmp(long long jpeg_bytes, long long bmp_bytes) {
    if (bmp_bytes <= 0 || jpeg_bytes <= 0) return 0;
    const double ratio = std::trunc(double(jpeg_bytes) / double(bmp_bytes) * 100);
    // The cap keeps the value within int; casting a larger double would be undefined.
    return static_cast<int>(std::min(ratio, 1e9));
}

} // namespace snapvane
