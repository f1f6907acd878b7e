#include "rules/proxy_route.h"

#include "rules/page_address.h"
#include "rules/usage_error.h"

#include <algorithm>

namespace snapvane {

std::string ProxyProblem(const std::string& address) {
    const std::string expected = "a proxy's address, http://, https://, socks4://, socks4a:// or "
                                 "socks5:// with a host and an optional port";
    const std::optional<AddressParts> parts = ParseAddress(address);
    if (!parts || !HostProblem(*parts).empty() || parts->port == 0 ||
        (!parts->path.empty() && parts->path != "/") || parts->query || parts->fragment)
        return expected;
    const std::string& scheme = parts->scheme;
    if (scheme != "http" && scheme != "https" && scheme != "socks4" && scheme != "socks4a" &&
        scheme != "socks5")
        return expected;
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
