#include "files/thumbnail_files.h"

#include "files/file_writer.h"

#include <cstdio>

namespace snapvane {

void WriteThumbnail(const Thumbnail& thumbnail, const std::string& bmp_path,
                    const std::string& picture_path) {
    WriteFileAtomically(bmp_path, thumbnail.Bmp());
    try {
        WriteFileAtomically(picture_path, thumbnail.Encoded());
    } catch (...) {
        std::remove(bmp_path.c_str());
        throw;
    }
}

} // namespace snapvane
