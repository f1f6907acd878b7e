#pragma once

// The formats' own command-line tools (cjpeg, djpeg, cwebp, dwebp, avifdec), run on files in a
// temporary folder: the independent side of the codecs' tests.

#include "image/bitmap.h"
#include "tests/support/temp_folder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace snapvane::test {

// The picture as a binary PPM (P6), the input cjpeg and cwebp read.
inline void WritePpm(const std::string& path, const Bitmap& picture) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << picture.Width() << ' ' << picture.Height() << "\n255\n";
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.Pixel(x, y);
            const char rgb[3] = {char(p[2]), char(p[1]), char(p[0])};
            file.write(rgb, 3);
        }
}

// A binary PPM (P6) or PGM (P5) with a maxval of 255, as djpeg and dwebp write them. Fails the
// test and gives an empty picture on anything else.
inline Bitmap ReadPnm(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    file >> magic >> width >> height >> maxval;
    file.get();
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (!file || channels == 0 || maxval != 255 || width <= 0 || height <= 0) {
        ADD_FAILURE() << "not a PPM or PGM file: " << path;
        return {};
    }
    Bitmap picture(width, height);
    std::vector<char> row(std::size_t(width) * channels);
    for (int y = 0; y < height; ++y) {
        file.read(row.data(), std::streamsize(row.size()));
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&row[std::size_t(x) * channels]);
            picture.SetPixel(x, y, p[channels - 1], p[channels / 2], p[0]);
        }
    }
    if (!file) ADD_FAILURE() << "the file ends too soon: " << path;
    return picture;
}

// A PNG file (avifdec's output) read by gdk-pixbuf; alpha, if any, dropped.
inline Bitmap ReadPng(const std::string& path) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (pixbuf == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << (error ? error->message : "");
        if (error) g_error_free(error);
        return {};
    }
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf),
              stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + std::size_t(y) * stride + std::size_t(x) * channels;
            picture.SetPixel(x, y, p[2], p[1], p[0]);
        }
    g_object_unref(pixbuf);
    return picture;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a command line of one of the tools (its words are the test's own, its paths a temporary
// folder's); fails the test when it does not exit with 0.
inline bool RunTool(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

} // namespace snapvane::test
