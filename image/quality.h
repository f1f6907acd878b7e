#pragma once

#include "image/bitmap.h"

namespace snapvane {

// How close a decoded picture comes to the original it was encoded from.
struct QualityFigures {
    double psnr_db = 0; // +infinity when the two pictures are identical
    double ssim = 0;    // 1 when identical
};

// PSNR over the blue, green and red channels together, peak 255: 10 log10(255^2 / MSE).
// Throws std::invalid_argument when the sizes differ or the pictures are empty.
double Psnr(const Bitmap& original, const Bitmap& decoded);

// SSIM on luma (Y = 0.299 R + 0.587 G + 0.114 B, unrounded) with an 11 x 11 Gaussian window of
// sigma 1.5, K1 = 0.01, K2 = 0.03 and L = 255, averaged over every window position that lies
// wholly inside the picture. A picture narrower or lower than the window is measured with the
// window cut to the picture's size, centred, and its weights scaled to sum to 1: one position.
// Throws std::invalid_argument when the sizes differ or the pictures are empty.
double Ssim(const Bitmap& original, const Bitmap& decoded);

QualityFigures MeasureQuality(const Bitmap& original, const Bitmap& decoded);

} // namespace snapvane
