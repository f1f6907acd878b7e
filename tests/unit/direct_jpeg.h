#pragma once

#include "image/bitmap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace snapvane::test {

// libjpeg called directly, as the program's JPEG files are documented to be made: RGB rows,
// jpeg_set_defaults, the given DCT (the program uses the floating-point one),
// jpeg_set_quality(quality, TRUE), then the grayscale colour space, optimised Huffman tables and
// simple progression when asked.
inline std::vector<std::uint8_t> EncodeDirectly(const Bitmap& bitmap, int quality, bool grayscale,
                                                bool progressive, J_DCT_METHOD dct = JDCT_FLOAT,
                                                bool optimize = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(bitmap.Width());
    cinfo.image_height = JDIMENSION(bitmap.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = dct;
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    cinfo.optimize_coding = optimize ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(3 * std::size_t(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* bgr = bitmap.Pixel(x, y);
            row[3 * x] = bgr[2];
            row[3 * x + 1] = bgr[1];
            row[3 * x + 2] = bgr[0];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// libjpeg's decoder with its defaults; a grey picture comes out with equal red, green and blue.
inline Bitmap DecodeDirectly(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    Bitmap picture(int(cinfo.output_width), int(cinfo.output_height));
    std::vector<JSAMPLE> row(std::size_t(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which moves output_scanline on to the next row.
        const int y = int(cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < picture.Width(); ++x) {
            const JSAMPLE* p = &row[std::size_t(x) * cinfo.output_components];
            if (cinfo.output_components == 1)
                picture.SetPixel(x, y, p[0], p[0], p[0]);
            else
                picture.SetPixel(x, y, p[2], p[1], p[0]);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return picture;
}

} // namespace snapvane::test
