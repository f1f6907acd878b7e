#include "files/thumbnail_files.h"

#include "files/file_writer.h"
#include "files/output_place.h"

#include <cstdio>

namespace snapvane {

void WriteThumbnail(const Thumbnail& thumbnail, const std::string& bmp_path,
                    const std::string& picture_path) {
    WriteFileAtomically(bmp_path, thumbnail.Bmp());
    try {
        WriteFileAtomically(picture_path, thumbnail.Encoded());
    } catch (...) {
        // The BMP written, where a link at its path led; a special file stays as it is.
        try {
            const OutputPlace bmp = PlaceOfOutput(bmp_path);
            if (bmp.kind == OutputPlace::Kind::File) std::remove(bmp.path.c_str());
        } catch (const FileError&) {
        }
        throw;
    }
}

} // namespace snapvane
