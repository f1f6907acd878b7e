#pragma once

#include "image/bitmap.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace snapvane::test {

// SSIM written out directly from its definition: every window position, the 2-D Gaussian weights
// computed in place, the statistics summed around each position's mean. A picture narrower or
// lower than 11 has the window cut to its size: the weights of the middle columns and rows (for an
// even size, the first of the two middles is the window's centre) scaled to sum to 1.
inline double DirectSsim(const Bitmap& a, const Bitmap& b) {
    auto luma = [](const Bitmap& p, int x, int y) {
        const std::uint8_t* px = p.Pixel(x, y);
        return 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0];
    };
    const int wx = std::min(11, a.Width()), wy = std::min(11, a.Height());
    const int cx = (11 - wx) / 2 - 5, cy = (11 - wy) / 2 - 5; // offsets from the full centre
    std::vector<std::vector<double>> w(wy, std::vector<double>(wx));
    double sum = 0;
    for (int i = 0; i < wy; ++i)
        for (int j = 0; j < wx; ++j) {
            const double dx = j + cx, dy = i + cy;
            sum += w[i][j] = std::exp(-(dx * dx + dy * dy) / (2 * 1.5 * 1.5));
        }
    const double c1 = 2.55 * 2.55, c2 = 7.65 * 7.65;
    double total = 0;
    int count = 0;
    for (int y = 0; y + wy <= a.Height(); ++y)
        for (int x = 0; x + wx <= a.Width(); ++x) {
            double ma = 0, mb = 0;
            for (int i = 0; i < wy; ++i)
                for (int j = 0; j < wx; ++j) {
                    ma += w[i][j] / sum * luma(a, x + j, y + i);
                    mb += w[i][j] / sum * luma(b, x + j, y + i);
                }
            double va = 0, vb = 0, cov = 0;
            for (int i = 0; i < wy; ++i)
                for (int j = 0; j < wx; ++j) {
                    const double da = luma(a, x + j, y + i) - ma, db = luma(b, x + j, y + i) - mb;
                    va += w[i][j] / sum * da * da;
                    vb += w[i][j] / sum * db * db;
                    cov += w[i][j] / sum * da * db;
                }
            total +=
                (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    return total / count;
}

} // namespace snapvane::test
