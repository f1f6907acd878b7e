// JPEG encoding and decoding of a page miniature, beside plain libjpeg doing the same work.
#include "bench/bench.h"
#include "image/bitmap.h"
#include "image/jpeg_codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace snapvane::bench {

namespace {

// A 120x90 miniature of a web page: white background, a coloured header bar, rows of grey "text",
// a light side column and a small photo with smooth gradients.
Bitmap MakeMiniature() {
    Bitmap page(120, 90);
    std::uint32_t seed = 777;
    auto next = [&seed] {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same picture on
        // each run. Only the upper 16 bits are used, as the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 120; ++x)
            page.SetPixel(x, y, 160, 80, 30);
    // Text rows are one pixel high with two white ones between: y is 12, 15 and so on up to 87.
    for (int y = 12; y + 2 < 90; y += 3) {
        for (int x = 4; x < 80; ++x) {
            // 90 to 229, so the shade fits a byte.
            const int shade = 90 + static_cast<int>(next() % 140);
            page.SetPixel(x, y, static_cast<std::uint8_t>(shade), static_cast<std::uint8_t>(shade),
                          static_cast<std::uint8_t>(shade));
        }
    }
    for (int y = 12; y < 90; ++y)
        for (int x = 90; x < 120; ++x)
            page.SetPixel(x, y, 235, 235, 235);
    // Drawn after the side column, which would otherwise cover it. No channel wraps: x * 2 runs
    // from 184 to 234, y * 5 from 80 to 205, 255 - y * 3 from 207 down to 132.
    for (int y = 16; y < 42; ++y)
        for (int x = 92; x < 118; ++x)
            page.SetPixel(x, y, static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 5),
                          static_cast<std::uint8_t>(255 - y * 3));
    return page;
}

// The miniature's pixels in R,G,B order, rows packed, ready for libjpeg as it is.
std::vector<std::uint8_t> ToRgb(const Bitmap& bitmap) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(bitmap.Width()) * bitmap.Height() * 3);
    std::uint8_t* out = rgb.data();
    for (int y = 0; y < bitmap.Height(); ++y) {
        // Asked for anew on each row, so padding at the end of a bitmap row never reaches the
        // packed output.
        const std::uint8_t* in = bitmap.Row(y);
        for (int x = 0; x < bitmap.Width(); ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return rgb;
}

// Plain libjpeg with the same settings: default error handler, jpeg_mem_dest, one row a call.
std::vector<std::uint8_t> PlainEncode(const std::vector<std::uint8_t>& rgb, int width, int height,
                                      const JpegSettings& settings) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // Set before jpeg_create_compress, which can already report errors. The default handler ends
    // the process on a fatal error, so no call below is checked.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // Null and 0 make libjpeg allocate the buffer and enlarge it as needed. Both variables hold
    // the final values only after jpeg_finish_compress, and the memory is the caller's to free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space, and overwrites the DCT method, quality and colour space, so the
    // settings come after it.
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    // The input stays three-component RGB; libjpeg reduces it to luminance itself.
    if (settings.grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    // The scan script depends on the colour components, so this follows the choice of colour
    // space.
    if (settings.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, so the loop needs no counter. At width 120,
        // row 2 starts at byte 720. The cast is only for libjpeg's non-const row type.
        JSAMPROW row = const_cast<std::uint8_t*>(rgb.data()) +
                       static_cast<std::size_t>(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

} // namespace

void RunJpegBenchmarks() {
    std::printf("JPEG: 120x90 page miniature, quality 80\n");
    const Bitmap page = MakeMiniature();
    // Converted once, outside the timing: the plain side starts from ready RGB, while EncodeJpeg
    // is handed the bitmap.
    const std::vector<std::uint8_t> rgb = ToRgb(page);

    const struct {
        const char* name;
        const char* plain_name;
        bool grayscale;
        bool progressive;
    } kinds[] = {
        {"EncodeJpeg baseline", "plain libjpeg baseline", false, false},
        {"EncodeJpeg grayscale", "plain libjpeg grayscale", true, false},
        {"EncodeJpeg progressive", "plain libjpeg progressive", false, true},
    };
    for (const auto& kind : kinds) {
        JpegSettings settings;
        settings.quality = 80;
        settings.grayscale = kind.grayscale;
        settings.progressive = kind.progressive;

        // Declared outside the lambdas so that the last run's bytes remain for the comparison and
        // the decoding below.
        std::vector<std::uint8_t> ours;
        std::vector<std::uint8_t> plain;
        const Comparison c = CompareInterleaved(
            [&] { ours = EncodeJpeg(page, settings); },
            [&] { plain = PlainEncode(rgb, page.Width(), page.Height(), settings); });
        Report(kind.name, kind.plain_name, c);
        std::printf("  %zu bytes, %s plain libjpeg's\n", ours.size(),
                    ours == plain ? "same as" : "DIFFERENT from");

        // Summing the widths uses each decoded bitmap, and the total stays 0 only when no run gave
        // a picture.
        std::size_t width = 0;
        const double decode_ms =
            MedianMs([&] { width += DecodeJpeg(ours.data(), ours.size()).Width(); });
        std::printf("%-48s %10.4f ms\n",
                    kind.progressive ? "  DecodeJpeg of it (progressive)"
                    : kind.grayscale ? "  DecodeJpeg of it (grayscale)"
                                     : "  DecodeJpeg of it (baseline)",
                    decode_ms);
        if (width == 0) std::printf("  (decoding gave nothing)\n");
    }
}

} // namespace snapvane::bench
