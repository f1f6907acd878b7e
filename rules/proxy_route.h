#pragma once

#include "rules/page_recipe.h"
#include "rules/shard.h"

#include <string>

namespace snapvane {

// Why address is no proxy this program can use, in words after "expected ...", or "" when it is
// one: "http://", "https://", "socks4://", "socks4a://" or "socks5://", a host, an optional port
// and user (with password), and nothing after them but "/".
std::string ProxyProblem(const std::string& address);

// The proxies that the variables http_proxy, https_proxy (or HTTPS_PROXY) and no_proxy (or
// NO_PROXY) ask for, as command-line programs take them: HTTP_PROXY is not read (a web server's
// scripts get it from a request's Proxy header). A proxy without a scheme is an http:// one; a
// variable that names no proxy this program can use throws UsageError naming it. no_proxy's hosts
// are parted by commas ("*": every host).
ProxyRoute ProxyFromEnvironment(const Environment& environment);

} // namespace snapvane
