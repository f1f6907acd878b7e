#pragma once

#include "image/bitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace snapvane::test {

// The values of the picture's 8 x 8 blocks as the block mean value hash sees them before any
// rounding: each the exact mean over its area (a block covers fractions of the pixels at its
// edges) of the luma, in doubles.
inline std::array<double, 64> ExactBlockValues(const Bitmap& picture) {
    std::array<double, 64> values{};
    const double bw = picture.Width() / 8.0, bh = picture.Height() / 8.0;
    for (int by = 0; by < 8; ++by)
        for (int bx = 0; bx < 8; ++bx) {
            double sum = 0;
            for (int y = static_cast<int>(by * bh); y < picture.Height() && y < (by + 1) * bh;
                 ++y) {
                const double h = std::min(y + 1.0, (by + 1) * bh) - std::max(double(y), by * bh);
                for (int x = static_cast<int>(bx * bw); x < picture.Width() && x < (bx + 1) * bw;
                     ++x) {
                    const double w =
                        std::min(x + 1.0, (bx + 1) * bw) - std::max(double(x), bx * bw);
                    const std::uint8_t* p = picture.Pixel(x, y);
                    sum += w * h * (0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
                }
            }
            values[by * 8 + bx] = sum / (bw * bh);
        }
    return values;
}

// The bits of a block mean value hash of picture against its blocks' exact values: how many blocks
// are clearly above or below the median of their band of two rows (by more than the steps that
// rounding each channel of a block, and so the median, may move them), and at how many of those
// the hash's bit says otherwise.
struct HashCheck {
    int clear = 0;
    int wrong = 0;
};
inline HashCheck CheckBlockHash(std::uint64_t hash, const Bitmap& picture) {
    const std::array<double, 64> values = ExactBlockValues(picture);
    HashCheck check;
    for (int band = 0; band < 4; ++band) {
        std::array<double, 16> sorted;
        std::copy_n(values.begin() + 16 * band, 16, sorted.begin());
        std::sort(sorted.begin(), sorted.end());
        const double median = (sorted[7] + sorted[8]) / 2;
        for (int i = 16 * band; i < 16 * band + 16; ++i) {
            if (std::abs(values[i] - median) <= 1) continue;
            ++check.clear;
            if (((hash >> (63 - i)) & 1) != (values[i] > median ? 1u : 0u)) ++check.wrong;
        }
    }
    return check;
}

} // namespace snapvane::test
