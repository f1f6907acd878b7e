#pragma once

#include "image/bitmap.h"

#include <random>

namespace snapvane::test {

// A picture of random colours, the same for the same seed.
inline Bitmap NoisePicture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetPixel(x, y, random() % 256, random() % 256, random() % 256);
    return picture;
}

} // namespace snapvane::test
