#include "image/quality.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace snapvane {
namespace {

void CheckComparable(const Bitmap& a, const Bitmap& b) {
    if (a.Empty() || b.Empty()) throw std::invalid_argument("An empty picture has no quality");
    if (a.Width() != b.Width() || a.Height() != b.Height())
        throw std::invalid_argument("Pictures of different sizes cannot be compared");
}

std::vector<double> Luma(const Bitmap& picture) {
    std::vector<double> luma(static_cast<std::size_t>(picture.Width()) * picture.Height());
    std::size_t i = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.Pixel(x, y);
            luma[i++] = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
        }
    return luma;
}

constexpr int kWindow = 11;
constexpr double kSigma = 1.5;

// The 1-D Gaussian of the window, cut to size taps around its centre and scaled to sum to 1. The
// 2-D window is the product of two of these.
std::vector<double> Gaussian(int size) {
    std::vector<double> taps(size);
    double sum = 0;
    const int offset = (kWindow - size) / 2; // taps kept from the full window, centred
    for (int i = 0; i < size; ++i) {
        const double d = (i + offset) - (kWindow - 1) / 2.0;
        taps[i] = std::exp(-d * d / (2 * kSigma * kSigma));
        sum += taps[i];
    }
    for (double& t : taps)
        t /= sum;
    return taps;
}

} // namespace

double Psnr(const Bitmap& original, const Bitmap& decoded) {
    CheckComparable(original, decoded);
    std::uint64_t squares = 0;
    for (int y = 0; y < original.Height(); ++y) {
        const std::uint8_t* a = original.Row(y);
        const std::uint8_t* b = decoded.Row(y);
        for (int i = 0; i < 3 * original.Width(); ++i) {
            const int d = int(a[i]) - int(b[i]);
            squares += static_cast<std::uint64_t>(d * d);
        }
    }
    if (squares == 0) return std::numeric_limits<double>::infinity();
    const double mse = double(squares) / (3.0 * original.Width() * original.Height());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

double Ssim(const Bitmap& original, const Bitmap& decoded) {
    CheckComparable(original, decoded);
    const int width = original.Width(), height = original.Height();
    const int wx = std::min(kWindow, width), wy = std::min(kWindow, height);
    const std::vector<double> gx = Gaussian(wx), gy = Gaussian(wy);
    const std::vector<double> a = Luma(original), b = Luma(decoded);

    // The five weighted sums of every window position, filtered along rows, then along columns.
    const int ox = width - wx + 1, oy = height - wy + 1;
    std::array<std::vector<double>, 5> rows;
    for (auto& r : rows)
        r.assign(static_cast<std::size_t>(ox) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < ox; ++x) {
            double s[5] = {};
            for (int k = 0; k < wx; ++k) {
                const double p = a[std::size_t(y) * width + x + k];
                const double q = b[std::size_t(y) * width + x + k];
                s[0] += gx[k] * p;
                s[1] += gx[k] * q;
                s[2] += gx[k] * p * p;
                s[3] += gx[k] * q * q;
                s[4] += gx[k] * p * q;
            }
            for (int i = 0; i < 5; ++i)
                rows[i][std::size_t(y) * ox + x] = s[i];
        }

    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    for (int y = 0; y < oy; ++y)
        for (int x = 0; x < ox; ++x) {
            double s[5] = {};
            for (int k = 0; k < wy; ++k)
                for (int i = 0; i < 5; ++i)
                    s[i] += gy[k] * rows[i][std::size_t(y + k) * ox + x];
            const double mu_a = s[0], mu_b = s[1];
            const double var_a = s[2] - mu_a * mu_a, var_b = s[3] - mu_b * mu_b;
            const double cov = s[4] - mu_a * mu_b;
            total += ((2 * mu_a * mu_b + c1) * (2 * cov + c2)) /
                     ((mu_a * mu_a + mu_b * mu_b + c1) * (var_a + var_b + c2));
        }
    return total / (double(ox) * oy);
}

QualityFigures MeasureQuality(const Bitmap& original, const Bitmap& decoded) {
    return {Psnr(original, decoded), Ssim(original, decoded)};
}

} // namespace snapvane
