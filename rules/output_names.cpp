/*
 * Makes the name of a page's files from its address alone and finds the addresses that still share
 * one. StableOutputName keeps the readable name of OutputNameFor where IsPlainAddress finds it
 * telling enough, and otherwise has HashedOutputName add a hash. NameClashes then works on the
 * finished names of a whole list, and NameClashText words the outcome for a page that loses its
 * name.
 */
#include "rules/output_names.h"

#include "rules/page_address.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace snapvane {
namespace {

bool IsKept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Lower case only, as AddressHash prints its digits with %08x.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether name ends as a hashed name does: "-" and eight lower-case hexadecimal digits.
bool EndsAsHashed(std::string_view name) {
    return name.size() >= 9 && name[name.size() - 9] == '-' &&
           std::all_of(name.end() - 8, name.end(), IsHexDigit);
}

std::string HashedOutputName(const std::string& address) {
    const std::string suffix = "-" + AddressHash(AddressForShow(address));
    // The suffix is nine characters, so the readable part is cut to 91 and the whole stays within
    // 100.
    return OutputNameFor(address).substr(0, kMaxOutputName - suffix.size()) + suffix;
}

} // namespace

std::string OutputNameFor(const std::string& address) {
    const std::optional<AddressParts> parts = ParseAddress(address);
    std::string text = parts ? parts->HostInAddress() + parts->path : "";
    const std::size_t first = text.find_first_not_of('/');
    text = first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of('/') - first + 1);
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // An "é" is the bytes C3 A9: C3 gives the "_" and A9 is skipped here.
        if ((byte & 0xC0) == 0x80) continue; // the rest of a character already replaced
        name += IsKept(c) ? c : '_';
        if (name.size() == kMaxOutputName) break;
    }
    return name.empty() ? "page" : name;
}

bool IsPlainAddress(const std::string& address) {
    if (!address.starts_with("http://") && !address.starts_with("https://")) return false;
    const std::optional<AddressParts> parts = ParseAddress(address);
    if (!parts || !parts->host || parts->host->empty() || parts->user || parts->query ||
        parts->fragment)
        return false;
    const std::string& host = *parts->host;
    const std::string& path = parts->path;
    // The address is written as its parts say, nothing more: no empty port, no port's leading
    // zero, no escape in the host.
    const std::string port = parts->port < 0 ? "" : ":" + std::to_string(parts->port);
    if (address != parts->scheme + "://" + host + port + path) return false;
    // Only the root path may end in a slash ("http://a/x/" is not "http://a/x").
    if (path.size() > 1 && path.back() == '/') return false;
    const std::string text = host + path;
    // "_" is refused though names keep it, because "a_b" and "a/b" would both give "a_b".
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '/' || (c != '_' && IsKept(c)); }))
        return false;
    // Below the limit nothing was cut from the name, and a name that ends like a hashed one could
    // be another address's.
    return text.size() < kMaxOutputName && !EndsAsHashed(OutputNameFor(address));
}

std::uint64_t Fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // change the hash's upper bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string AddressHash(const std::string& address) {
    // FNV-1a, 64 bits, folded to 32: fixed for good, so that names never change between versions.
    const std::uint64_t hash = Fnv1a64(address);
    const auto folded = static_cast<std::uint32_t>(hash ^ (hash >> 32));
    // Eight digits and the terminating zero; the padding keeps leading zeros, so the length that
    // EndsAsHashed looks for is constant.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", folded);
    return text;
}

std::string StableOutputName(const std::string& address) {
    return IsPlainAddress(address) ? OutputNameFor(address) : HashedOutputName(address);
}

std::vector<NameClash> NameClashes(const std::vector<std::string>& addresses,
                                   const std::vector<std::string>& names) {
    // The keys are views into names, which must stay unchanged while the map is in use.
    std::unordered_map<std::string_view, std::size_t> owners; // name -> its first address, by bytes
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto [owner, added] = owners.try_emplace(names[i], i);
        // The comparison is strict, so of two equal addresses the earlier index stays the owner.
        if (!added && addresses[i] < addresses[owner->second]) owner->second = i;
    }
    std::vector<NameClash> clashes;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        if (const std::size_t owner = owners.at(names[i]); owner != i)
            clashes.push_back({i, owner});
    return clashes;
}

std::string NameClashText(const std::string& name, const std::string& owner) {
    // The owner's address is shown with its password masked, as this text goes into a report row.
    return "Its files would have the name '" + name + "' of " + AddressForShow(owner) +
           ", which differs from it in its scheme, port or password alone: give it an output "
           "folder of its own";
}

} // namespace snapvane
