/*
 * Loads a JPEG picture by reading the whole file into memory and decoding it from there, once the
 * name's extension has been accepted.
 */
#include "convert/picture_file.h"

#include "convert/jpeg_codec.h"
#include "save/file_writer.h"

#include <glibmm/fileutils.h>
#include <glibmm/ustring.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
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
    // Looking for the slash too keeps a folder's dot from counting: "a.b/pic" stops at the slash
    // and has no extension, while "a.b/pic.JPG" gives ".jpg".
    const auto dot = path.find_last_of("./");
    const std::string extension = dot != std::string::npos && path[dot] == '.'
                                      ? Glib::ustring(path.substr(dot)).lowercase().raw()
                                      : std::string();
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".jpe" ||
        extension == ".jfif") {
        const std::vector<std::uint8_t> bytes = ReadFile(path);
        return DecodeJpeg(bytes.data(), bytes.size());
    }
    // Refused by name alone, before the file is opened.
    throw PictureError("Unknown picture file extension (" + extension + ")");
}

} // namespace snapvane
