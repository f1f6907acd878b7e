#include "files/output_names.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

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

// address with the password of its user (scheme://user:password@host) replaced by "***", as the
// report shows it: the name's hash must not let anyone who can list the folder test guesses of the
// password.
std::string WithoutPassword(const std::string& address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(address[0])))
        return address;
    for (std::size_t i = 0; i < colon; ++i)
        if (!IsSchemeCharacter(address[i])) return address;
    const std::size_t start = colon + 3;
    if (address.compare(colon + 1, 2, "//") != 0) return address;
    const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
    if (end == start) return address;
    const std::size_t at = address.rfind('@', end - 1);
    if (at == std::string::npos || at < start) return address;
    const std::size_t password = address.find(':', start);
    if (password == std::string::npos || password > at) return address;
    return address.substr(0, password + 1) + "***" + address.substr(at);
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

bool IsPlainAddress(const std::string& address) {
    std::size_t start = 0;
    if (address.starts_with("http://"))
        start = 7;
    else if (address.starts_with("https://"))
        start = 8;
    else
        return false;
    const std::string rest = address.substr(start);
    if (rest.empty() || rest.find_first_of("?#@") != std::string::npos) return false;
    const std::size_t path = rest.find('/');
    std::string host = rest.substr(0, path);
    // A port is left out of the name; a port made of anything but digits is not one.
    if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return false;
        host.resize(colon);
    }
    if (host.empty()) return false;
    // Only the root path may end in a slash ("http://a/x/" is not "http://a/x").
    if (path != std::string::npos && rest.size() > path + 1 && rest.back() == '/') return false;
    const std::string text = host + (path == std::string::npos ? "" : rest.substr(path));
    for (const char c : text)
        if (c == '_' || (c != '/' && !IsKept(c))) return false;
    return host.size() + (path == std::string::npos ? 0 : rest.size() - path) < kMaxOutputName;
}

namespace {

std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

std::string AddressHash(const std::string& address) {
    // FNV-1a, 64 bits, folded to 32: fixed for good, so that names never change between versions.
    const std::uint64_t hash = Fnv1a64(address);
    const auto folded = static_cast<std::uint32_t>(hash ^ (hash >> 32));
    char text[9];
    std::snprintf(text, sizeof text, "%08x", folded);
    return text;
}

std::string HashedOutputName(const std::string& address) {
    const std::string suffix = "-" + AddressHash(WithoutPassword(address));
    return OutputNameFor(address).substr(0, kMaxOutputName - suffix.size()) + suffix;
}

std::string StableOutputName(const std::string& address) {
    return IsPlainAddress(address) ? OutputNameFor(address) : HashedOutputName(address);
}

std::string ShardKey(const std::string& address) {
    if (IsPlainAddress(address)) return OutputNameFor(address);
    // scheme://user:password@host...: the user and the password go.
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos || address.compare(colon + 1, 2, "//") != 0) return address;
    const std::size_t authority = colon + 3;
    const std::size_t end = std::min(address.find_first_of("/?#", authority), address.size());
    const std::size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < authority) return address;
    return address.substr(0, authority) + address.substr(at + 1);
}

int ShardOfAddress(const std::string& address, int count) {
    std::uint64_t h = Fnv1a64(ShardKey(address));
    // MurmurHash3's fmix64: FNV-1a alone leaves its low bits poorly mixed.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    const auto scaled = static_cast<unsigned __int128>(h) * static_cast<unsigned>(count);
    return 1 + static_cast<int>(scaled >> 64);
}

std::string OutputNames::Claim(const std::string& address) {
    std::string name = StableOutputName(address);
    auto [place, added] = owners_.try_emplace(name, address);
    if (added || place->second == address) return name;
    // Two plain addresses that differ in their scheme or port only: the later one is told apart by
    // its hash, as any other address would be. Two that differ in their password only have one
    // hash: the later one gets a number too.
    name = HashedOutputName(address);
    for (int n = 2; !owners_.try_emplace(name, address).second; ++n) {
        if (owners_.at(name) == address) return name;
        const std::string suffix = "-" + std::to_string(n);
        name = HashedOutputName(address).substr(0, kMaxOutputName - suffix.size()) + suffix;
    }
    return name;
}

} // namespace snapvane
