#pragma once

#include "image/bitmap.h"
#include "image/jpeg_codec.h"
#include "image/quality.h"

#include <cstdint>
#include <string>
#include <vector>

namespace snapvane {

// A page's miniature as both files hold it, and how close the JPEG comes to it.
struct Thumbnail {
    std::vector<std::uint8_t> bmp;
    std::vector<std::uint8_t> jpeg;
    QualityFigures quality;
};

// Reduces page to width x height by area averaging, writes it as a BMP file and as a JPEG encoded
// with settings (as the window's JPEG image encodes), and measures the decoded JPEG against the
// miniature. Throws JpegError or std::invalid_argument.
Thumbnail MakeThumbnail(const Bitmap& page, int width, int height, const JpegSettings& settings);

// Writes both files, each atomically. When either cannot be written, neither is left: a BMP already
// written is removed again. Throws FileError.
void WriteThumbnail(const Thumbnail& thumbnail, const std::string& bmp_path,
                    const std::string& jpeg_path);

} // namespace snapvane
