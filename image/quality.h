#pragma once

#include "image/bitmap.h"

#include <vector>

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

// The statistics of one original kept, for measuring the SSIM of many pictures against it (the
// same figures as Ssim).
class SsimReference {
public:
    SsimReference() = default; // of no picture: Reset it first
    // Throws std::invalid_argument for an empty picture.
    explicit SsimReference(const Bitmap& original);
    // Now the statistics of another original. Throws std::invalid_argument for an empty picture.
    void Reset(const Bitmap& original);
    // Throws std::invalid_argument when the sizes differ.
    double Measure(const Bitmap& decoded) const;

private:
    int width_ = 0, height_ = 0;
    int wx_ = 0, wy_ = 0;
    std::vector<double> gx_, gy_;
    std::vector<double> luma_;        // the original's, pixel by pixel
    std::vector<double> mean_;        // its weighted mean at every window position
    std::vector<double> mean_square_; // and that of its squares
};

QualityFigures MeasureQuality(const Bitmap& original, const Bitmap& decoded);

} // namespace snapvane
