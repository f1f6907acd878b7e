/*
 * Cuts the path to its last component, takes the text from that component's final dot and compares
 * it in lower case.
 */
#include "rules/save_format.h"

#include <cctype>

namespace snapvane {

SaveFormat SaveFormatFor(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return SaveFormat::Jpeg;
    std::string extension;
    // The copy starts at the dot, so "Page.WebP" gives ".webp"; std::tolower needs the cast
    // because negative char values are undefined for it.
    for (std::size_t i = dot; i < name.size(); ++i)
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    if (extension == ".bmp") return SaveFormat::Bmp;
    if (extension == ".webp") return SaveFormat::Webp;
    if (extension == ".avif") return SaveFormat::Avif;
    return SaveFormat::Jpeg;
}

} // namespace snapvane
