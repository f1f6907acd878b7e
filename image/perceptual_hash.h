#pragma once

#include "image/bitmap.h"

#include <cstdint>

namespace snapvane {

// A 64-bit perceptual hash of a picture, the DCT hash (pHash) as Neal Krawetz describes it in
// "Looks Like It" (hackerfactor.com, 2011) and as gowitness keeps one of each screenshot: the
// picture reduced to 32 x 32 by area averaging, its luma (0.299 R + 0.587 G + 0.114 B), the 2-D
// DCT-II of that (unscaled), and of its 8 x 8 lowest frequencies (the mean among them) one bit
// each: set when the coefficient is above their median (the mean of the middle two). The bits go
// from the most significant down, row by row of the frequencies: bit 63 is the mean, bit 62 the
// lowest horizontal frequency, bit 55 the lowest vertical one. Pictures that look alike have
// hashes a few bits apart (HammingDistance); a picture of one colour hashes to
// 0x8000000000000000 whatever the colour. Throws std::invalid_argument for an empty picture.
std::uint64_t PerceptualHash(const Bitmap& picture);

} // namespace snapvane
