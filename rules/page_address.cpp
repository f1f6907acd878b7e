#include "rules/page_address.h"

#include "rules/escaped_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace snapvane {
namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether text is UTF-8 as RFC 3629 has it.
bool IsUtf8(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length)
        if ((length = Utf8CharacterLength(text, i, code)) == 0) return false;
    return true;
}

// The scheme of text in lower case, or "" when it has none (RFC 3986: a letter, then letters,
// digits, "+", "-" or ".", then ":").
std::string SchemeOf(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsLetter(text[0])) return {};
    std::string scheme;
    for (const char c : text.substr(0, colon)) {
        if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

// text with its percent-escapes decoded; a "%" that starts none stays as it is.
std::string Decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Why an address could not be taken apart.
enum class SplitError { None, NotAnAddress, Host, Port };

// An IPv6 address as RFC 6874 writes it in an address, without its brackets, its zone after "%"
// or "%25": the address and the zone decoded ("fe80::1%eth0"), or nothing.
std::optional<std::string> Ipv6Host(std::string_view literal) {
    std::string_view zone;
    if (const std::size_t percent = literal.find('%'); percent != std::string_view::npos) {
        zone = literal.substr(percent + (literal.substr(percent).starts_with("%25") ? 3 : 1));
        literal = literal.substr(0, percent);
        if (zone.empty()) return std::nullopt;
    }
    in6_addr bytes{};
    const std::string address(literal);
    if (::inet_pton(AF_INET6, address.c_str(), &bytes) != 1) return std::nullopt;
    const std::string decoded = Decoded(zone);
    if (std::any_of(decoded.begin(), decoded.end(), [](char c) {
            return !IsLetter(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_' && c != '~';
        }))
        return std::nullopt;
    return zone.empty() ? address : address + "%" + decoded;
}

// address taken apart, or nothing and why. The authority ends at the first "/", "?" or "#" after
// the scheme's "//"; its user and password run to its last "@" (as browsers have it: an "@" in a
// password is seldom escaped), the password from the first ":" of them; its port from the first
// ":" of the rest, or from the ":" after an IPv6 address's "]".
std::optional<AddressParts> Split(const std::string& address, SplitError& error) {
    error = SplitError::NotAnAddress;
    if (!IsUtf8(address) || std::any_of(address.begin(), address.end(), IsControl)) return {};
    AddressParts parts;
    parts.scheme = SchemeOf(address);
    if (parts.scheme.empty()) return {};
    std::string_view rest = std::string_view(address).substr(parts.scheme.size() + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view user = authority.substr(0, at);
            const std::size_t colon = user.find(':');
            parts.user = std::string(user.substr(0, colon));
            if (colon != std::string_view::npos)
                parts.password = std::string(user.substr(colon + 1));
            authority.remove_prefix(at + 1);
        }
        std::string_view port;
        error = SplitError::Host;
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return {};
            parts.host = Ipv6Host(authority.substr(1, close - 1));
            if (!parts.host) return {};
            port = authority.substr(close + 1);
            if (!port.empty() && !port.starts_with(':')) return {};
        } else {
            const std::size_t colon = authority.find(':');
            port = colon == std::string_view::npos ? "" : authority.substr(colon);
            parts.host = Decoded(authority.substr(0, colon));
            // A ":" is an IPv6 address's, in brackets, alone.
            if (!IsUtf8(*parts.host) ||
                parts.host->find_first_of(std::string("\0:", 2)) != std::string::npos)
                return {};
        }
        error = SplitError::Port;
        if (!port.empty()) port.remove_prefix(1);
        if (!port.empty()) {
            if (port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit) ||
                std::stoi(std::string(port)) > 65535)
                return {};
            parts.port = std::stoi(std::string(port));
        }
    }
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) parts.query = std::string(rest.substr(question + 1));
    parts.path = std::string(rest.substr(0, question));
    error = SplitError::None;
    return parts;
}

// Where the user and password of an address stand in its text: from start (just after its "//"),
// the password from colon + 1, to at, the "@" that ends them. Nothing when it has none.
struct UserSpan {
    std::size_t start = 0, colon = std::string::npos, at = 0;
};

std::optional<UserSpan> UserSpanOf(const std::string& address) {
    SplitError error;
    if (const std::optional<AddressParts> parts = Split(address, error);
        parts && AddressRefusal(address).empty()) {
        if (!parts->user) return std::nullopt;
        // The parts are as written: they stand in the text just so.
        const std::size_t start = parts->scheme.size() + 3;
        UserSpan span{start, std::string::npos, start + parts->user->size()};
        if (parts->password) {
            span.colon = span.at;
            span.at += 1 + parts->password->size();
        }
        return span;
    }
    // In an address that is not loaded, found loosely: a missing or extra slash, or a "/", "?" or
    // "#" left unencoded in the password, must not show it. Whatever stands between the first ":"
    // after the scheme's slashes and the last "@" is hidden; hiding a little too much of an address
    // that is not loaded anyway does no harm.
    const std::string scheme = SchemeOf(address);
    const std::size_t start = std::min(
        address.find_first_not_of("/\\", scheme.empty() ? 0 : scheme.size() + 1), address.size());
    const std::size_t at = address.rfind('@');
    if (at == std::string::npos || at < start) return std::nullopt;
    const std::size_t colon = address.find(':', start);
    return UserSpan{start, colon < at ? colon : std::string::npos, at};
}

// path as a file: address writes it: every byte outside the characters a path may hold escaped.
std::string FileAddress(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const char c : path) {
        if (IsLetter(c) || IsDigit(c) ||
            std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos) {
            address += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            address += {'%', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return address;
}

// A whole number of digits that stands for a port: "8000" of "localhost:8000/a".
bool StartsWithPort(std::string_view rest) {
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    return end > 0 && std::all_of(rest.begin(), rest.begin() + end, IsDigit);
}

} // namespace

std::string AddressScheme(const std::string& address) {
    return SchemeOf(address);
}

std::string AddressParts::HostInAddress() const {
    if (!host) return {};
    return host->find(':') != std::string::npos ? "[" + *host + "]" : *host;
}

std::optional<AddressParts> ParseAddress(const std::string& address) {
    SplitError error;
    return Split(address, error);
}

std::string HostProblem(const AddressParts& parts) {
    if (!parts.host || parts.host->empty()) return "The address has no host";
    const std::string& host = *parts.host;
    if (host.find(':') != std::string::npos) return {}; // an IPv6 address, checked as it was read
    // WHATWG URL's forbidden host code points, decoded from an escape too, and ";".
    if (std::any_of(host.begin(), host.end(), [](char c) {
            return IsControl(c) ||
                   std::string_view(" #%/:<>?@[\\]^|\"`{};").find(c) != std::string::npos;
        }))
        return "The address's host is malformed";
    return {};
}

std::string AddressRefusal(const std::string& address) {
    if (address.empty()) return "The address is empty";
    if (!IsUtf8(address)) return "The address is not valid UTF-8";
    if (std::any_of(address.begin(), address.end(), IsControl))
        return "The address holds a control character";
    const std::string scheme = SchemeOf(address);
    if (scheme.empty()) return "The address has no scheme such as http:";
    if (scheme == "javascript")
        return "A javascript: address runs a script in the page shown; there is no page to load";
    if (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "data" &&
        scheme != "about")
        return "The address's scheme \"" + scheme +
               ":\" is not one that loads a page (http, https, file, data, about)";
    SplitError error;
    const std::optional<AddressParts> parts = Split(address, error);
    if (!parts)
        return error == SplitError::Port ? "The address's port is not a number from 0 to 65535"
                                         : "The address's host is malformed";
    if (scheme != "http" && scheme != "https") return {};
    return HostProblem(*parts);
}

std::string AddressForShow(const std::string& address) {
    const std::optional<UserSpan> span = UserSpanOf(address);
    if (!span || span->colon == std::string::npos) return address;
    return address.substr(0, span->colon + 1) + "***" + address.substr(span->at);
}

std::string AddressWithoutUser(const std::string& address) {
    const std::optional<UserSpan> span = UserSpanOf(address);
    if (!span) return address;
    return address.substr(0, span->start) + address.substr(span->at + 1);
}

TypedAddress CompleteAddress(const std::string& typed, const std::filesystem::path& folder) {
    const auto as_file = [&] {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::absolute(folder / typed, error);
        return TypedAddress{FileAddress(path.lexically_normal().string()),
                            TypedAddress::Taken::AsFile};
    };
    if (typed.empty() || std::any_of(typed.begin(), typed.end(), IsControl)) return {typed};
    const std::string scheme = SchemeOf(typed);
    const std::string_view rest = std::string_view(typed).substr(scheme.size() + 1);
    if (!scheme.empty() &&
        (rest.starts_with("//") || scheme == "http" || scheme == "https" || scheme == "file" ||
         scheme == "data" || scheme == "about" || scheme == "javascript"))
        return {typed};
    if (typed.starts_with('/') || typed.starts_with("./") || typed.starts_with("../"))
        return as_file();
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / typed, error)) return as_file();
    if (scheme.empty() || StartsWithPort(rest))
        return {"https://" + typed, TypedAddress::Taken::AsHttps};
    return {typed};
}

TypedAddress CompleteAddress(const std::string& typed) {
    // A relative path is the working folder's.
    return CompleteAddress(typed, {});
}

std::string CompletionNote(const std::string& typed, const TypedAddress& completed) {
    switch (completed.taken) {
    case TypedAddress::Taken::AsTyped:
        break;
    case TypedAddress::Taken::AsHttps: {
        // What was typed, as the address it became shows it.
        const std::string shown = AddressForShow(completed.address);
        return "'" + shown.substr(std::string_view("https://").size()) +
               "' has no scheme: taken as " + shown;
    }
    case TypedAddress::Taken::AsFile:
        return "'" + typed + "' is a path: taken as " + completed.address;
    }
    return {};
}

} // namespace snapvane
