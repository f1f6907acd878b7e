#pragma once

#include "image/bitmap.h"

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

} // namespace snapvane
