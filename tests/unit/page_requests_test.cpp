// What a page is asked with: the cookies of a cookies.txt file, and the proxies of --proxy and of
// the environment.
#include "rules/batch_options.h"
#include "rules/cookie_file.h"
#include "rules/proxy_route.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace snapvane {
namespace {

// Parses the text under the name c.txt, which the error messages below quote, with the clock fixed
// at 1'700'000'000. An expiry of 1800000000 therefore stays ahead and 1600000000 stays past, on
// whatever day the tests run.
std::vector<Cookie> Cookies(const std::string& text) {
    std::istringstream in(text);
    return ReadCookieFile(in, "c.txt", 1'700'000'000);
}

// Six lines go in and three cookies come out, in the order of the text: the comment, the blank
// line and the expired cookie leave nothing behind.
TEST(CookieFile, ReadsTheCookiesCurlAndBrowsersWrite) {
    const std::vector<Cookie> cookies =
        Cookies("# Netscape HTTP Cookie File\r\n"
                "\n"
                ".example.org\tTRUE\t/\tTRUE\t1800000000\tsid\tabc=1\r\n"
                "#HttpOnly_app.example.org\tFALSE\t/app\tFALSE\t0\ttoken\tx y\n"
                "old.example.org\tFALSE\t/\tFALSE\t1600000000\tgone\tz\n" // expired
                "host\tfalse\t/\tfalse\t0\tempty\n");                     // no value field
    // An ASSERT, not an EXPECT: the checks below index cookies[0] to cookies[2], which would read
    // past the end if fewer came back.
    ASSERT_EQ(cookies.size(), 3u);
    // This line ends in \r\n, yet the value must be "abc=1" with no \r left on it. Members not
    // named here keep their defaults, so the comparison also checks that http_only was not set.
    EXPECT_EQ(cookies[0], (Cookie{.domain = ".example.org",
                                  .path = "/",
                                  .secure = true,
                                  .expires = 1800000000,
                                  .name = "sid",
                                  .value = "abc=1"}));
    // Although it begins with #, the #HttpOnly_ prefix does not make the line a comment: it is cut
    // from the domain and sets http_only. An expiry of 0 does not count as past, and the space in
    // "x y" survives because only tabs part the fields.
    EXPECT_EQ(cookies[1], (Cookie{.domain = "app.example.org",
                                  .path = "/app",
                                  .http_only = true,
                                  .name = "token",
                                  .value = "x y"}));
    // TRUE and FALSE may be in lower case. The line's path is / but the expected cookie names
    // none, so this also relies on / being the default path.
    EXPECT_EQ(cookies[2], (Cookie{.domain = "host", .name = "empty"}));
}

// A line that is no cookie is bad usage naming the file and the line, never the cookie's value.
TEST(CookieFile, ABadLineIsNamedWithoutItsValue) {
    // An empty message marks a line that must be accepted. Each refused line carries s3cret, so
    // the search for it below can catch a leak. In the five-field line s3cret sits where TRUE or
    // FALSE belongs, yet the count is what gets reported, so fields are counted before they are
    // read.
    const struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"h\tFALSE\t/\tFALSE\t0\tname", ""}, // fine: the value may be left out
        {"h\tFALSE\t/\ts3cret\tname",
         "expected 7 fields parted by tabs (domain, subdomains, path, https only, expires, name, "
         "value), not 5"},
        {"h FALSE / FALSE 0 n s3cret", "expected 7 fields parted by tabs (domain, subdomains, "
                                       "path, https only, expires, name, value), not 1"},
        {"h\tyes\t/\tFALSE\t0\tn\ts3cret", "the second field is not TRUE or FALSE"},
        {"h\tFALSE\t/\tno\t0\tn\ts3cret", "the fourth field is not TRUE or FALSE"},
        {"h\tFALSE\tapp\tFALSE\t0\tn\ts3cret", "the path does not start with /"},
        {"h\tFALSE\t/\tFALSE\tsoon\tn\ts3cret", "the expiry is not a whole number of seconds"},
        {"h\tFALSE\t/\tFALSE\t-1\tn\ts3cret", "the expiry is not a whole number of seconds"},
        {"\tFALSE\t/\tFALSE\t0\tn\ts3cret", "the domain is not a host name"},
        {"h\tFALSE\t/\tFALSE\t0\t\ts3cret",
         "the cookie's name is empty or holds a character a name may not"},
        {"h\tFALSE\t/\tFALSE\t0\ta=b\ts3cret",
         "the cookie's name is empty or holds a character a name may not"},
        {"h\tFALSE\t/\tFALSE\t0\tn\ts3cret;admin=1",
         "the cookie's value holds a character a value may not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            Cookies("# cookies\n" + c.line + "\n");
            // Reached only when nothing was thrown: right for the one good line, a failure for the
            // others.
            EXPECT_EQ(c.message, "") << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), "--cookies: c.txt, line 2: " + c.message);
            EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos);
        }
    }
}

TEST(ProxyRoute, OnlyProxiesTheEngineCanUse) {
    // An empty answer means the proxy can be used. The scheme may be in capitals, and the port, a
    // login and a closing slash are optional; an IPv6 address stands in brackets.
    for (const char* good : {"http://127.0.0.1:3128", "https://proxy.example:443/",
                             "socks5://u:p@localhost:1080", "SOCKS4A://h", "http://[::1]:8080"})
        EXPECT_EQ(ProxyProblem(good), "") << good;
    // Only the presence of a complaint is checked, not its words. Ports 0 and 99999 fall on either
    // side of the valid 1 to 65535.
    for (const char* bad :
         {"127.0.0.1:3128", "ftp://h:21", "http://", "http://h:0", "http://h:99999", "http://h:x",
          "http://h/path", "http://h?x", "http://[::1", "http://h h"})
        EXPECT_NE(ProxyProblem(bad), "") << bad;
}

TEST(ProxyRoute, TheEnvironmentAsCommandLineProgramsReadIt) {
    // Looks variables up in a map instead of the real environment, so the machine's own proxy
    // settings cannot change the result. A name not in the map answers nullopt, meaning not set.
    const auto route = [](std::map<std::string, std::string> variables) {
        return ProxyFromEnvironment([=](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        });
    };
    EXPECT_EQ(route({}), ProxyRoute{});
    EXPECT_EQ(route({{"http_proxy", "127.0.0.1:3128"},
                     {"HTTPS_PROXY", "socks5://127.0.0.1:1080"},
                     {"no_proxy", " localhost, .internal ,,10.0.0.0/8"}}),
              (ProxyRoute{"http://127.0.0.1:3128",
                          "socks5://127.0.0.1:1080",
                          {"localhost", ".internal", "10.0.0.0/8"}}));
    // HTTP_PROXY may come from a request's Proxy header into a web server's scripts: not read.
    EXPECT_EQ(route({{"HTTP_PROXY", "http://evil:1"}}), ProxyRoute{});
    // With both spellings set, the lower-case one wins.
    EXPECT_EQ(route({{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:1"}}).https,
              "http://a:1");
    EXPECT_EQ(route({{"NO_PROXY", "*"}}).bypass, std::vector<std::string>{"*"});
    try {
        route({{"https_proxy", "ftp://user:s3cret@h"}});
        // Without this line the test would pass if the bad proxy were accepted, since the checks
        // in the catch block would never run.
        ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
        // The message has to name the variable to mend while leaving out the password that its
        // value holds.
        EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
        EXPECT_TRUE(std::string(error.what()).starts_with("https_proxy in the environment: "));
    }
}

} // namespace
} // namespace snapvane
