#include "image/quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace snapvane {
namespace {

void CheckComparable(const Bitmap& a, const Bitmap& b) {
    if (a.Empty() || b.Empty()) throw std::invalid_argument("An empty picture has no quality");
    if (a.Width() != b.Width() || a.Height() != b.Height())
        throw std::invalid_argument("Pictures of different sizes cannot be compared");
}

// Y = 0.299 R + 0.587 G + 0.114 B of every pixel, row by row, into luma.
void Luma(const Bitmap& picture, double* luma) {
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* p = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x, p += 3)
            *luma++ = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
    }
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

// out[x] = sum over k of taps[k] * in[x + k * step], for x from 0 to count - 1. The full window is
// symmetric, so its eleven taps take six multiplications, and the body runs along x so that it
// vectorises.
// Built for processors with AVX2 too (the loader picks the build that fits); no multiply-add is
// fused either way, so every processor gives the same figures.
__attribute__((target_clones("avx2", "default"))) void Filter(const double* __restrict in,
                                                              std::size_t step,
                                                              double* __restrict out, int count,
                                                              const std::vector<double>& taps) {
    if (taps.size() == kWindow) {
        const double* g = taps.data();
        const double *r0 = in, *r1 = in + step, *r2 = in + 2 * step, *r3 = in + 3 * step,
                     *r4 = in + 4 * step, *r5 = in + 5 * step, *r6 = in + 6 * step,
                     *r7 = in + 7 * step, *r8 = in + 8 * step, *r9 = in + 9 * step,
                     *r10 = in + 10 * step;
        for (int x = 0; x < count; ++x)
            out[x] = g[0] * (r0[x] + r10[x]) + g[1] * (r1[x] + r9[x]) + g[2] * (r2[x] + r8[x]) +
                     g[3] * (r3[x] + r7[x]) + g[4] * (r4[x] + r6[x]) + g[5] * r5[x];
        return;
    }
    for (int x = 0; x < count; ++x) {
        double sum = 0;
        for (std::size_t k = 0; k < taps.size(); ++k)
            sum += taps[k] * in[x + k * step];
        out[x] = sum;
    }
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

SsimReference::SsimReference(const Bitmap& original) {
    Reset(original);
}

void SsimReference::Reset(const Bitmap& original) {
    if (original.Empty()) throw std::invalid_argument("An empty picture has no quality");
    width_ = original.Width();
    height_ = original.Height();
    const int width = width_, height = height_;
    wx_ = std::min(kWindow, width);
    wy_ = std::min(kWindow, height);
    gx_ = Gaussian(wx_);
    gy_ = Gaussian(wy_);
    const std::size_t pixels = std::size_t(width) * height;
    const int ox = width - wx_ + 1, oy = height - wy_ + 1;
    luma_.resize(pixels);
    Luma(original, luma_.data());
    // The squares and the planes filtered along rows, in a block kept for the next picture.
    thread_local std::vector<double> scratch;
    scratch.resize(pixels + std::size_t(ox) * height);
    double* const squares = scratch.data();
    double* const across = squares + pixels;
    for (std::size_t i = 0; i < pixels; ++i)
        squares[i] = luma_[i] * luma_[i];
    mean_.resize(std::size_t(ox) * oy);
    mean_square_.resize(mean_.size());
    for (const auto& [plane, sums] :
         {std::pair{luma_.data(), &mean_}, std::pair{squares, &mean_square_}}) {
        for (int y = 0; y < height; ++y)
            Filter(plane + std::size_t(y) * width, 1, across + std::size_t(y) * ox, ox, gx_);
        for (int y = 0; y < oy; ++y)
            Filter(across + std::size_t(y) * ox, ox, sums->data() + std::size_t(y) * ox, ox, gy_);
    }
}

double SsimReference::Measure(const Bitmap& decoded) const {
    if (width_ == 0) throw std::invalid_argument("An empty picture has no quality");
    if (decoded.Width() != width_ || decoded.Height() != height_)
        throw std::invalid_argument("Pictures of different sizes cannot be compared");
    const int width = width_, height = height_;
    const std::size_t pixels = std::size_t(width) * height;

    // The three planes whose weighted sums make the decoded picture's statistics (b, b^2 and ab),
    // the planes filtered along rows, and the sums of every window position, all in one block
    // kept for the next call: freeing and touching a megabyte anew each time costs more than the
    // arithmetic.
    const int ox = width - wx_ + 1, oy = height - wy_ + 1;
    const std::size_t across_size = std::size_t(ox) * height, sums_size = std::size_t(ox) * oy;
    thread_local std::vector<double> scratch;
    scratch.resize(3 * (pixels + across_size + sums_size));
    double* planes[3];
    double* across[3];
    double* sums[3];
    for (int i = 0; i < 3; ++i) {
        planes[i] = scratch.data() + i * pixels;
        across[i] = scratch.data() + 3 * pixels + i * across_size;
        sums[i] = scratch.data() + 3 * (pixels + across_size) + i * sums_size;
    }
    Luma(decoded, planes[0]);
    for (std::size_t i = 0; i < pixels; ++i) {
        const double p = luma_[i], q = planes[0][i];
        planes[1][i] = q * q;
        planes[2][i] = p * q;
    }

    // Filtered along rows, then along columns.
    for (int i = 0; i < 3; ++i) {
        for (int y = 0; y < height; ++y)
            Filter(planes[i] + std::size_t(y) * width, 1, across[i] + std::size_t(y) * ox, ox, gx_);
        for (int y = 0; y < oy; ++y)
            Filter(across[i] + std::size_t(y) * ox, ox, sums[i] + std::size_t(y) * ox, ox, gy_);
    }

    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    for (std::size_t i = 0; i < sums_size; ++i) {
        const double mu_a = mean_[i], mu_b = sums[0][i];
        const double var_a = mean_square_[i] - mu_a * mu_a, var_b = sums[1][i] - mu_b * mu_b;
        const double cov = sums[2][i] - mu_a * mu_b;
        total += ((2 * mu_a * mu_b + c1) * (2 * cov + c2)) /
                 ((mu_a * mu_a + mu_b * mu_b + c1) * (var_a + var_b + c2));
    }
    return total / (double(ox) * oy);
}

double Ssim(const Bitmap& original, const Bitmap& decoded) {
    CheckComparable(original, decoded);
    // Kept for the next call, so that its blocks are not made anew each time.
    thread_local SsimReference reference;
    reference.Reset(original);
    return reference.Measure(decoded);
}

QualityFigures MeasureQuality(const Bitmap& original, const Bitmap& decoded) {
    return {Psnr(original, decoded), Ssim(original, decoded)};
}

} // namespace snapvane
