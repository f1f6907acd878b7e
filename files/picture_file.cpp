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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {
namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw FileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string LowerExtension(const std::string& path) {
    const auto dot = path.find_last_of("./");
    std::string extension = dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : "";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The codec of a picture file's extension, without regard to case.
std::optional<Codec> CodecOfPath(const std::string& path) {
    const std::string extension = LowerExtension(path);
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".jpe" || extension == ".jfif")
        return Codec::kJpeg;
    for (const Codec other : {Codec::kWebp, Codec::kAvif})
        if (extension == CodecExtension(other)) return other;
    return std::nullopt;
}

} // namespace

Bitmap LoadPictureFile(const std::string& path) {
    if (const std::optional<Codec> codec = CodecOfPath(path)) {
        const std::vector<std::uint8_t> bytes = ReadFile(path);
        return DecodePicture(*codec, bytes.data(), bytes.size());
    }
    throw PictureError("Unknown picture file extension (" + LowerExtension(path) + ")");
}

std::optional<BmpSize> WholePictureSize(const std::string& path, long long bytes) {
    const bool bmp = LowerExtension(path) == ".bmp";
    const std::optional<Codec> codec = CodecOfPath(path);
    if ((!bmp && !codec) || bytes < 0) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::vector<std::uint8_t> read;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == bytes) {
        // A BMP by its headers alone; another picture whole, to decode.
        read.resize(bmp ? std::min<std::size_t>(kBmpHeaderBytes, static_cast<std::size_t>(bytes))
                        : static_cast<std::size_t>(bytes));
        std::size_t got = 0;
        while (got < read.size()) {
            const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        read.resize(got);
    }
    ::close(fd);
    if (read.empty()) return std::nullopt;
    if (bmp) return BmpHeaderSize(read, static_cast<std::uint64_t>(bytes));
    if (read.size() != static_cast<std::size_t>(bytes)) return std::nullopt;
    try {
        const Bitmap picture = DecodePicture(*codec, read.data(), read.size());
        return BmpSize{picture.Width(), picture.Height()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace snapvane
