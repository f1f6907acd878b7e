#include "files/thumbnail_files.h"

#include "files/file_writer.h"
#include "image/area_reduce.h"
#include "image/bmp_file.h"
#include "image/jpeg_image.h"

#include <cstdio>

namespace snapvane {

Thumbnail MakeThumbnail(const Bitmap& page, int width, int height, const JpegSettings& settings) {
    Bitmap miniature(width, height);
    AreaReduce(page, miniature);
    TJPEGImage image;
    image.SetQuality(settings.quality);
    image.SetGrayscale(settings.grayscale);
    image.SetProgressive(settings.progressive);
    image.Assign(miniature);
    Thumbnail thumbnail;
    thumbnail.bmp = EncodeBmp(miniature);
    thumbnail.jpeg = image.Compress();
    thumbnail.quality =
        MeasureQuality(miniature, DecodeJpeg(thumbnail.jpeg.data(), thumbnail.jpeg.size()));
    return thumbnail;
}

void WriteThumbnail(const Thumbnail& thumbnail, const std::string& bmp_path,
                    const std::string& jpeg_path) {
    WriteFileAtomically(bmp_path, thumbnail.bmp);
    try {
        WriteFileAtomically(jpeg_path, thumbnail.jpeg);
    } catch (...) {
        std::remove(bmp_path.c_str());
        throw;
    }
}

} // namespace snapvane
