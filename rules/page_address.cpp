#include "rules/page_address.h"

#include "rules/escaped_text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace snapvane {
namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether text is UTF-8 as RFC 3629 has it.
bool IsUtf8(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length)
        if ((length = Utf8CharacterLength(text, i, code)) == 0) return false;
    return true;
}

// The scheme of address in lower case, or "" when it has none (RFC 3986: a letter, then letters,
// digits, "+", "-" or ".", then ":").
std::string SchemeOf(const std::string& address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0 || !IsLetter(address[0])) return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = address[i];
        if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

// The authority of an address "scheme://authority/...", which ends at the first "/", "?" or "#";
// npos when the address has none.
struct Authority {
    std::size_t start = std::string::npos;
    std::size_t end = std::string::npos;
};

Authority AuthorityOf(const std::string& address, const std::string& scheme) {
    const std::size_t start = scheme.size() + 1;
    if (scheme.empty() || address.compare(start, 2, "//") != 0) return {};
    return {start + 2, std::min(address.find_first_of("/?#", start + 2), address.size())};
}

// What is wrong with the host and port of a web address, or "".
std::string HostProblem(std::string_view authority) {
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return "The address's host is malformed";
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!port.empty() && !port.starts_with(':')) return "The address's host is malformed";
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (host.empty()) return "The address has no host";
    // What no host name holds (WHATWG URL's forbidden host code points that browsers do not
    // encode for you).
    if (host.front() != '[' && host.find_first_of(" <>^|%\\\"`{}") != std::string_view::npos)
        return "The address's host is malformed";
    if (!port.empty()) {
        port.remove_prefix(1);
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit) ||
            (!port.empty() && std::stoi(std::string(port)) > 65535))
            return "The address's port is not a number from 0 to 65535";
    }
    return {};
}

} // namespace

std::string AddressScheme(const std::string& address) {
    return SchemeOf(address);
}

std::string AddressRefusal(const std::string& address) {
    if (address.empty()) return "The address is empty";
    if (!IsUtf8(address)) return "The address is not valid UTF-8";
    if (std::any_of(address.begin(), address.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "The address holds a control character";
    const std::string scheme = SchemeOf(address);
    if (scheme.empty()) return "The address has no scheme such as http:";
    if (scheme == "javascript")
        return "A javascript: address runs a script in the page shown; there is no page to load";
    if (scheme == "http" || scheme == "https") {
        const Authority authority = AuthorityOf(address, scheme);
        if (authority.start == std::string::npos) return "The address has no host";
        return HostProblem(
            std::string_view(address).substr(authority.start, authority.end - authority.start));
    }
    if (scheme == "file" || scheme == "data" || scheme == "about") return {};
    return "The address's scheme \"" + scheme +
           ":\" is not one that loads a page (http, https, file, data, about)";
}

std::string AddressForShow(const std::string& address) {
    // A refused address is shown as typed, so its password is found loosely: a missing or extra
    // slash, or a "/", "?" or "#" left unencoded in the password, must not show it. Whatever
    // stands between the first ":" after the scheme's slashes and the last "@" is hidden; hiding
    // a little too much of an address that is not loaded anyway does no harm.
    if (!AddressRefusal(address).empty()) {
        const std::string scheme = SchemeOf(address);
        const std::size_t start =
            std::min(address.find_first_not_of("/\\", scheme.empty() ? 0 : scheme.size() + 1),
                     address.size());
        const std::size_t at = address.rfind('@');
        if (at == std::string::npos || at < start) return address;
        const std::size_t colon = address.find(':', start);
        if (colon == std::string::npos || colon > at) return address;
        return address.substr(0, colon + 1) + "***" + address.substr(at);
    }
    const Authority authority = AuthorityOf(address, SchemeOf(address));
    if (authority.start == std::string::npos) return address;
    const std::size_t at = address.rfind('@', authority.end - 1);
    if (at == std::string::npos || at < authority.start) return address;
    const std::size_t colon = address.find(':', authority.start);
    if (colon == std::string::npos || colon > at) return address;
    return address.substr(0, colon + 1) + "***" + address.substr(at);
}

} // namespace snapvane
