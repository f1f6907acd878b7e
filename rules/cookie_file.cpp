/*
 * Turns a cookie list into Cookie records, one line at a time. A line loses its byte-order mark
 * and CR, is tested for being a comment, then is split by Fields and checked field by field. The
 * first check that fails throws with the line's number, so one bad line means the caller gets no
 * cookies. Expiry is looked at last: an expired cookie must still be well formed.
 */
#include "rules/cookie_file.h"

#include "rules/usage_error.h"

#include <algorithm>
#include <charconv>

namespace snapvane {
namespace {

// Empty fields are kept, at the end too, so the caller can rely on the count: a, tab, tab, b gives
// "a", "", "b".
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

// TRUE or FALSE, as the file writes them (in any case).
bool Flag(const std::string& field, bool& flag) {
    std::string upper = field;
    // Takes unsigned char because std::toupper is undefined for negative values, which bytes above
    // 0x7F can be as plain char.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper != "TRUE" && upper != "FALSE") return false;
    flag = upper == "TRUE";
    return true;
}

// What a cookie's name or value may not hold: it would end the cookie, or break its header.
bool Clean(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7F || c == ';'; });
}

} // namespace

std::vector<Cookie> ReadCookieFile(std::istream& in, const std::string& name, long long now) {
    std::vector<Cookie> cookies;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        if (line.ends_with('\r')) line.pop_back();
        const auto bad = [&](const std::string& what) {
            throw UsageError("--cookies: " + name + ", line " + std::to_string(number) + ": " +
                             what);
        };
        Cookie cookie;
        // Tested before the plain "#" below, which would otherwise skip these cookies as comments.
        // The prefix is 10 characters long.
        if (line.starts_with("#HttpOnly_")) {
            cookie.http_only = true;
            line.erase(0, 10);
        } else if (line.starts_with('#') || line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        std::vector<std::string> fields = Fields(line);
        if (fields.size() == 6) fields.emplace_back();
        if (fields.size() != 7)
            bad("expected 7 fields parted by tabs (domain, subdomains, path, https only, expires, "
                "name, value), not " +
                std::to_string(fields.size()));
        bool subdomains = false;
        // Leading dots go, as the second field alone decides about subdomains: ".example.com" with
        // FALSE becomes "example.com". For an empty or all-dots field the search gives npos, which
        // min turns into the size, so host is empty and refused next.
        const std::string host =
            fields[0].substr(std::min(fields[0].find_first_not_of('.'), fields[0].size()));
        if (host.empty() || !Clean(host) || host.find_first_of(" /") != std::string::npos)
            bad("the domain is not a host name");
        if (!Flag(fields[1], subdomains)) bad("the second field is not TRUE or FALSE");
        cookie.domain = subdomains ? "." + host : host;
        cookie.path = fields[2];
        if (!cookie.path.starts_with('/') || !Clean(cookie.path))
            bad("the path does not start with /");
        if (!Flag(fields[3], cookie.secure)) bad("the fourth field is not TRUE or FALSE");
        const std::string& expires = fields[4];
        const auto [end, error] =
            std::from_chars(expires.data(), expires.data() + expires.size(), cookie.expires);
        // from_chars stops at the first character that is no digit, so "12x" is caught by end
        // falling short.
        if (expires.empty() || error != std::errc() || end != expires.data() + expires.size() ||
            cookie.expires < 0)
            bad("the expiry is not a whole number of seconds");
        cookie.name = fields[5];
        cookie.value = fields[6];
        if (cookie.name.empty() || !Clean(cookie.name) ||
            cookie.name.find('=') != std::string::npos)
            bad("the cookie's name is empty or holds a character a name may not");
        if (!Clean(cookie.value)) bad("the cookie's value holds a character a value may not");
        // 0 marks a session cookie and is kept; one that expires exactly at now is left out.
        if (cookie.expires != 0 && cookie.expires <= now) continue;
        cookies.push_back(std::move(cookie));
    }
    // getline ends the loop both at the end of the file and on a read error; only bad() tells them
    // apart.
    if (in.bad()) throw UsageError("--cookies: cannot read '" + name + "'");
    return cookies;
}

} // namespace snapvane
