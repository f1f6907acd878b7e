#include "files/picture_file.h"

#include "files/file_error.h"
#include "image/picture_format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace snapvane {
namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw FileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

Bitmap LoadPictureFile(const std::string& path) {
    const auto dot = path.find_last_of("./");
    std::string extension = dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : "";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::optional<Codec> codec;
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".jpe" || extension == ".jfif")
        codec = Codec::kJpeg;
    for (const Codec other : {Codec::kWebp, Codec::kAvif})
        if (extension == CodecExtension(other)) codec = other;
    if (codec) {
        const std::vector<std::uint8_t> bytes = ReadFile(path);
        return DecodePicture(*codec, bytes.data(), bytes.size());
    }
    throw PictureError("Unknown picture file extension (" + extension + ")");
}

} // namespace snapvane
