#include "rules/proxy_route.h"

#include "rules/usage_error.h"

#include <algorithm>
#include <charconv>

namespace snapvane {

std::string ProxyProblem(const std::string& address) {
    const std::string expected = "a proxy's address, http://, https://, socks4://, socks4a:// or "
                                 "socks5:// with a host and an optional port";
    const std::size_t slashes = address.find("://");
    if (slashes == std::string::npos) return expected;
    std::string scheme = address.substr(0, slashes);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https" && scheme != "socks4" && scheme != "socks4a" &&
        scheme != "socks5")
        return expected;
    std::string rest = address.substr(slashes + 3);
    if (rest.ends_with('/')) rest.pop_back();
    if (std::any_of(rest.begin(), rest.end(), [](unsigned char c) {
            return c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '\\';
        }))
        return expected;
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
    std::string port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close == 1) return expected;
        port = rest.substr(close + 1);
        if (!port.empty() && !port.starts_with(':')) return expected;
        rest = rest.substr(1, close - 1);
    } else if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        port = rest.substr(colon);
        rest.erase(colon);
    }
    if (rest.empty()) return expected;
    if (!port.empty()) {
        int number = 0;
        const auto [end, error] =
            std::from_chars(port.data() + 1, port.data() + port.size(), number);
        if (port.size() == 1 || error != std::errc() || end != port.data() + port.size() ||
            number < 1 || number > 65535)
            return expected;
    }
    return {};
}

ProxyRoute ProxyFromEnvironment(const Environment& environment) {
    const auto variable = [&](const std::string& name, const std::string& upper) {
        std::optional<std::string> value = environment(name);
        if ((!value || value->empty()) && !upper.empty()) value = environment(upper);
        return value.value_or("");
    };
    const auto proxy = [&](const std::string& name, const std::string& upper) {
        std::string address = variable(name, upper);
        if (address.empty()) return address;
        if (address.find("://") == std::string::npos) address = "http://" + address;
        if (const std::string problem = ProxyProblem(address); !problem.empty())
            throw UsageError(name + " in the environment: expected " + problem);
        return address;
    };
    ProxyRoute route;
    route.http = proxy("http_proxy", "");
    route.https = proxy("https_proxy", "HTTPS_PROXY");
    const std::string bypass = variable("no_proxy", "NO_PROXY");
    for (std::size_t at = 0; at <= bypass.size();) {
        std::size_t comma = std::min(bypass.find(',', at), bypass.size());
        std::string host = bypass.substr(at, comma - at);
        host.erase(0, std::min(host.find_first_not_of(" \t"), host.size()));
        host.erase(host.find_last_not_of(" \t") + 1);
        if (!host.empty()) route.bypass.push_back(host);
        at = comma + 1;
    }
    return route;
}

} // namespace snapvane
