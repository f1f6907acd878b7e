#pragma once

#include "image/bitmap.h"

#include <cstdint>

namespace snapvane {

// A 64-bit perceptual hash of a picture: the block mean value hash of Bian Yang, Fan Gu and Xiamu
// Niu ("Block Mean Value Based Image Perceptual Hashing", IIH-MSP 2006), as blockhash.io computes
// it, on the luma (0.299 R + 0.587 G + 0.114 B) where blockhash.io adds red, green and blue. The
// picture is reduced to 8 x 8 blocks by area averaging; the blocks, row by row from the top left,
// are cut into four bands of two rows, and each gives one bit from the most significant down: set
// when its luma is above its band's median (the mean of the middle two), or at the median of a
// band lighter than half white. Pictures that look alike have hashes a few bits apart
// (HammingDistance): the same layout with other words, another picture in it, a little lighter or
// darker; a light picture of one colour hashes to all ones, a dark one to 0. Throws
// std::invalid_argument for an empty picture.
//
// Not the DCT hash of Neal Krawetz's "Looks Like It", which gowitness keeps: on thumbnails of
// pages it tells the words apart more than the layout (docs/batch.md has the figures).
std::uint64_t PerceptualHash(const Bitmap& picture);

} // namespace snapvane
