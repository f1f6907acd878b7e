// Reduction of a captured page to a thumbnail, and writing it as a BMP file.
#include "bench/bench.h"
#include "image/area_reduce.h"
#include "image/bitmap.h"
#include "image/bmp_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace snapvane::bench {

namespace {

// Something like a rendered web page: white background, a coloured header bar, lines of dark
// "text" made of short runs, a grey side column and a photo-like block with smooth gradients.
Bitmap MakePage(int width, int height) {
    Bitmap page(width, height);
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int y = 0; y < 48 && y < height; ++y)
        for (int x = 0; x < width; ++x)
            page.SetPixel(x, y, 160, 80, 30);
    for (int y = 60; y + 10 < height; y += 16) {
        int x = 20;
        while (x < width * 2 / 3) {
            const int word = 8 + static_cast<int>(next() % 40);
            for (int yy = y; yy < y + 10; ++yy)
                for (int xx = x; xx < x + word && xx < width * 2 / 3; ++xx)
                    if ((next() & 3) != 0) page.SetPixel(xx, yy, 40, 40, 40);
            x += word + 6;
        }
    }
    for (int y = 60; y < height; ++y)
        for (int x = width * 3 / 4; x < width; ++x)
            page.SetPixel(x, y, 235, 235, 235);
    for (int y = 80; y < 220 && y < height; ++y)
        for (int x = width * 3 / 4 + 10; x < width - 10; ++x)
            page.SetPixel(x, y, static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y),
                          static_cast<std::uint8_t>(255 - y));
    return page;
}

// The same average done the obvious way: for each destination pixel, walk the source pixels under
// it and weight each by its covered area, in doubles.
void PlainAreaAverage(const Bitmap& source, Bitmap& destination) {
    const double sx = static_cast<double>(source.Width()) / destination.Width();
    const double sy = static_cast<double>(source.Height()) / destination.Height();
    for (int y = 0; y < destination.Height(); ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < destination.Width(); ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[3] = {0, 0, 0};
            for (int j = static_cast<int>(y0); j < source.Height() && j < y1; ++j) {
                const double h = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
                for (int i = static_cast<int>(x0); i < source.Width() && i < x1; ++i) {
                    const double w = (std::min<double>(i + 1, x1) - std::max<double>(i, x0)) * h;
                    const std::uint8_t* p = source.Pixel(i, j);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * p[c];
                }
            }
            const double area = sx * sy;
            destination.SetPixel(x, y, static_cast<std::uint8_t>(std::lround(sum[0] / area)),
                                 static_cast<std::uint8_t>(std::lround(sum[1] / area)),
                                 static_cast<std::uint8_t>(std::lround(sum[2] / area)));
        }
    }
}

} // namespace

void RunImageBenchmarks() {
    std::printf("Image: 640x480 page -> 120x90 thumbnail\n");
    const Bitmap page = MakePage(640, 480);
    Bitmap thumb(120, 90);
    Bitmap plain(120, 90);

    const Comparison reduce = CompareInterleaved([&] { PlainAreaAverage(page, plain); },
                                                 [&] { AreaReduce(page, thumb); }, 101);

    // The rows lie one after another, so the page is one run of bytes.
    const std::uint8_t* bytes = page.Row(0);
    const std::size_t byte_count = static_cast<std::size_t>(page.RowSize()) * page.Height();
    volatile std::uint64_t sink = 0;
    const double read = MedianMs([&] {
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < byte_count; ++k)
            sum += bytes[k];
        sink = sink + sum;
    });

    std::size_t bmp_bytes = 0;
    const double encode = MedianMs([&] { bmp_bytes = EncodeBmp(thumb).size(); });

    Report("plain per-pixel area average in doubles", "AreaReduce 640x480 -> 120x90", reduce);
    Report("read the 0.9 MB page once (sum of bytes)", read);
    Report("EncodeBmp 120x90", encode);

    // The doubles of the plain average can land just under an exact half and round down, so a few
    // channels may differ by 1; anything more would be a fault.
    int differing = 0, largest = 0;
    for (int y = 0; y < thumb.Height(); ++y)
        for (int x = 0; x < thumb.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(thumb.Pixel(x, y)[c] - plain.Pixel(x, y)[c]);
                differing += d != 0;
                largest = std::max(largest, d);
            }
    std::printf("  thumbnail: %zu BMP bytes; channels differing from the plain average: %d of %d "
                "(largest difference %d)\n",
                bmp_bytes, differing, 3 * thumb.Width() * thumb.Height(), largest);
}

} // namespace snapvane::bench
