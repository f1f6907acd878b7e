#pragma once

#include <string>

namespace snapvane {

enum class SaveFormat { Bmp, Jpeg, Webp, Avif };

// The format a screenshot is saved in, from the chosen file name's final extension, ignoring case:
// ".bmp" gives a BMP file, ".webp" a WebP file, ".avif" an AVIF file, anything else (".jpg",
// another extension, none) a JPEG file. Only the last path component counts, so
// "shots.bmp/page.jpg" is a JPEG.
SaveFormat SaveFormatFor(const std::string& path);

} // namespace snapvane
