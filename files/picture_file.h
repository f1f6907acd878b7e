#pragma once

#include "image/bitmap.h"
#include "image/bmp_file.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace snapvane {

class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a picture file, choosing the decoder by the file's extension without regard to case (a
// JPEG's usual ones, ".webp", ".avif"). Throws PictureError for an extension it does not know, the
// codec's CodecError for data that does not decode, FileError when the file cannot be read.
Bitmap LoadPictureFile(const std::string& path);

// The size of the picture in the file at path when the file is whole: a regular file of exactly
// bytes bytes, and for a ".bmp" (in any case) the headers EncodeBmp writes, giving its length
// (BmpHeaderSize: its rows are not read); for any other picture LoadPictureFile reads, one that
// decodes. Nothing for any other file, never an exception.
std::optional<BmpSize> WholePictureSize(const std::string& path, long long bytes);

} // namespace snapvane
