/*
 * Saves a thumbnail as two files, the BMP before the JPEG.
 */
#include "files/thumbnail_files.h"

#include "files/file_writer.h"

#include <cstdio>

namespace snapvane {

void WriteThumbnail(const Thumbnail& thumbnail, const std::string& bmp_path,
                    const std::string& jpeg_path) {
    WriteFileAtomically(bmp_path, thumbnail.Bmp());
    try {
        // Jpeg() runs inside the try, so an exception from it also removes the BMP.
        WriteFileAtomically(jpeg_path, thumbnail.Jpeg());
    } catch (...) {
        std::remove(bmp_path.c_str());
        throw;
    }
}

} // namespace snapvane
