#include "files/output_names.h"

#include <cctype>

namespace snapvane {
namespace {

bool IsSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

bool IsKept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The host and the path of address, joined: what is left without scheme, user, port, query and
// fragment.
std::string HostAndPath(const std::string& address) {
    std::string rest = address;
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(rest[0]))) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon; ++i)
            scheme = scheme && IsSchemeCharacter(rest[i]);
        if (scheme) rest = rest.substr(colon + 1);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.starts_with("//")) return rest;
    const std::size_t path_start = rest.find('/', 2);
    std::string authority =
        rest.substr(2, path_start == std::string::npos ? std::string::npos : path_start - 2);
    const std::string path = path_start == std::string::npos ? "" : rest.substr(path_start);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    // A port: digits after the last colon that is not inside an IPv6 address's brackets.
    const std::size_t port = authority.rfind(':');
    if (port != std::string::npos && authority.find(']', port) == std::string::npos)
        authority = authority.substr(0, port);
    return authority + path;
}

} // namespace

std::string OutputNameFor(const std::string& address) {
    std::string text = HostAndPath(address);
    const std::size_t first = text.find_first_not_of('/');
    text = first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of('/') - first + 1);
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue; // the rest of a character already replaced
        name += IsKept(c) ? c : '_';
        if (name.size() == kMaxOutputName) break;
    }
    return name.empty() ? "page" : name;
}

std::string OutputNames::Claim(const std::string& address) {
    const std::string base = OutputNameFor(address);
    std::string name = base;
    for (int n = 2; taken_.contains(name); ++n) {
        std::string suffix(1, '-');
        suffix += std::to_string(n);
        name = base.substr(0, kMaxOutputName - suffix.size()) + suffix;
    }
    taken_.insert(name);
    return name;
}

} // namespace snapvane
