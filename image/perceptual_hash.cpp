#include "image/perceptual_hash.h"

#include "image/area_reduce.h"

#include <algorithm>
#include <array>

namespace snapvane {

std::uint64_t PerceptualHash(const Bitmap& picture) {
    Bitmap blocks(8, 8);
    AreaReduce(picture, blocks);
    // Luma in thousandths: whole numbers, so that blocks of one colour are exactly at their median.
    std::array<int, 64> value{};
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t* bgr = blocks.Pixel(i % 8, i / 8);
        value[i] = 299 * bgr[2] + 587 * bgr[1] + 114 * bgr[0];
    }
    std::uint64_t hash = 0;
    for (int band = 0; band < 4; ++band) {
        std::array<int, 16> sorted;
        std::copy_n(value.begin() + 16 * band, 16, sorted.begin());
        std::sort(sorted.begin(), sorted.end());
        const int twice_median = sorted[7] + sorted[8];
        for (int i = 16 * band; i < 16 * band + 16; ++i) {
            // At the median of a band lighter than half white: a light band has its bits.
            const bool above = 2 * value[i] > twice_median ||
                               (2 * value[i] == twice_median && twice_median > 255 * 1000);
            if (above) hash |= std::uint64_t{1} << (63 - i);
        }
    }
    return hash;
}

} // namespace snapvane
