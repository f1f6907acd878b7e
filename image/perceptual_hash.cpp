#include "image/perceptual_hash.h"

#include "image/area_reduce.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace snapvane {
namespace {

constexpr int kSide = 32; // the reduced picture's
constexpr int kKept = 8;  // frequencies kept in each direction
// A coefficient must be above the median by more than this: the DCT of a flat row comes out as
// rounding errors around 0 rather than 0, and they must not decide bits.
constexpr double kTolerance = 1e-6;

// cos(pi (2n + 1) k / 2N) for the kept frequencies k and the reduced picture's places n.
using Cosines = std::array<std::array<double, kSide>, kKept>;

const Cosines& CosineTable() {
    static const Cosines table = [] {
        Cosines cosines{};
        for (int k = 0; k < kKept; ++k)
            for (int n = 0; n < kSide; ++n)
                cosines[k][n] = std::cos(std::numbers::pi * (2 * n + 1) * k / (2.0 * kSide));
        return cosines;
    }();
    return table;
}

} // namespace

std::uint64_t PerceptualHash(const Bitmap& picture) {
    Bitmap reduced(kSide, kSide);
    AreaReduce(picture, reduced);
    const Cosines& cosines = CosineTable();
    // Each row's kept horizontal frequencies, then down the columns their vertical ones.
    std::array<std::array<double, kKept>, kSide> rows{};
    for (int y = 0; y < kSide; ++y) {
        std::array<double, kSide> luma{};
        for (int x = 0; x < kSide; ++x) {
            const std::uint8_t* bgr = reduced.Pixel(x, y);
            luma[x] = 0.299 * bgr[2] + 0.587 * bgr[1] + 0.114 * bgr[0];
        }
        for (int u = 0; u < kKept; ++u) {
            double sum = 0;
            for (int x = 0; x < kSide; ++x)
                sum += luma[x] * cosines[u][x];
            rows[y][u] = sum;
        }
    }
    std::array<double, kKept * kKept> coefficients{};
    for (int v = 0; v < kKept; ++v)
        for (int u = 0; u < kKept; ++u) {
            double sum = 0;
            for (int y = 0; y < kSide; ++y)
                sum += rows[y][u] * cosines[v][y];
            coefficients[v * kKept + u] = sum;
        }
    std::array<double, kKept* kKept> sorted = coefficients;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        if (coefficients[i] > median + kTolerance) hash |= std::uint64_t{1} << (63 - i);
    return hash;
}

} // namespace snapvane
