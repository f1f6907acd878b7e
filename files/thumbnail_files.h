#pragma once

#include "image/thumbnail.h"

#include <string>

namespace snapvane {

// Writes the thumbnail's BMP and its last conversion's file (JPEG, WebP or AVIF), each atomically.
// When either cannot be written, neither is left: a BMP already written is removed again. Throws
// FileError.
void WriteThumbnail(const Thumbnail& thumbnail, const std::string& bmp_path,
                    const std::string& picture_path);

} // namespace snapvane
