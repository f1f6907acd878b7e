/*
 * Makes single pixels and slight differences visible, each time in a new bitmap that leaves the
 * inputs untouched. Both functions check their arguments first, then walk the pictures by row
 * pointer, three bytes to a pixel.
 */
#include "image/magnify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace snapvane {

Bitmap Magnify(const Bitmap& picture, int factor) {
    if (factor < 1) throw std::invalid_argument("A picture is magnified by 1 or more");
    Bitmap large(picture.Width() * factor, picture.Height() * factor);
    // A picture without pixels has rows of no bytes, with no storage to copy from or to.
    if (picture.Empty()) return large;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* source = picture.Row(y);
        // Source row y fills the band of rows from y * factor on: with factor 3, row 2 becomes
        // rows 6 to 8.
        std::uint8_t* first = large.Row(y * factor);
        for (int x = 0; x < picture.Width(); ++x, source += 3)
            for (int i = 0; i < factor; ++i, first += 3)
                std::memcpy(first, source, 3);
        // The other rows of this band are copies of the first.
        for (int i = 1; i < factor; ++i)
            std::memcpy(large.Row(y * factor + i), large.Row(y * factor), large.RowSize());
    }
    return large;
}

Bitmap AmplifiedDifference(const Bitmap& a, const Bitmap& b, int gain) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        throw std::invalid_argument("Pictures of different sizes have no difference");
    if (gain < 0) throw std::invalid_argument("A difference is amplified by 0 or more");
    Bitmap difference(a.Width(), a.Height());
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint8_t* p = a.Row(y);
        const std::uint8_t* q = b.Row(y);
        std::uint8_t* d = difference.Row(y);
        // Clipping has to come before the cast to a byte, which would wrap: bytes 10 and 50 at
        // gain 8 give 320, stored as 255 and not as 64.
        for (int i = 0; i < 3 * a.Width(); ++i)
            d[i] = static_cast<std::uint8_t>(std::min(255, std::abs(p[i] - q[i]) * gain));
    }
    return difference;
}

} // namespace snapvane
