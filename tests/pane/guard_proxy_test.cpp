/*
 * Checks which connections GuardProxy lets through, which it refuses and how it answers malformed
 * SOCKS input, using real sockets on loopback. Fetch plays a well-behaved SOCKS5 client through
 * GIO, while Exchange sends raw bytes that such a client would not. LocalServer stands at the far
 * end, so its list of requests shows whether anything got past the proxy. Fetch blocks without
 * running the main loop, so the tests pump that loop afterwards until the refusal has reached
 * Told.
 */
#include "browser/guard_proxy.h"
#include "tests/support/event_loop.h"
#include "tests/support/local_server.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace snapvane {
namespace {

using test::LocalServer;

// Each text has to parse as a network, since the result is dereferenced without a check.
AddressGuard Allowing(std::initializer_list<const char*> networks) {
    AddressGuard guard;
    for (const char* network : networks)
        guard.Allow(*ParseIpNetwork(network));
    return guard;
}

// A request for / of host:port through proxy_uri, by GIO's own SOCKS5 client (the one the engine's
// network stack uses): the answer's first line, or the error.
std::string Fetch(const std::string& proxy_uri, const std::string& host, int port) {
    GSocketClient* client = g_socket_client_new();
    // The null list of ignored hosts means that no host bypasses the proxy, loopback ones
    // included.
    GProxyResolver* resolver = g_simple_proxy_resolver_new(proxy_uri.c_str(), nullptr);
    g_socket_client_set_proxy_resolver(client, resolver);
    GError* error = nullptr;
    GSocketConnection* connection =
        g_socket_client_connect_to_host(client, host.c_str(), port, nullptr, &error);
    g_object_unref(resolver);
    g_object_unref(client);
    // GIO sets the error only when no connection comes back. The tests recognise a failure by the
    // "error" in this text.
    if (!connection) {
        std::string message = std::string("error: ") + error->message;
        g_error_free(error);
        return message;
    }
    const std::string request = "GET / HTTP/1.0\r\nHost: x\r\n\r\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, nullptr);
    // Reading goes on until the server closes or 255 bytes have come, which is enough for the
    // status line.
    char answer[256] = {};
    gsize read = 0;
    g_input_stream_read_all(g_io_stream_get_input_stream(G_IO_STREAM(connection)), answer,
                            sizeof answer - 1, &read, nullptr, nullptr);
    g_object_unref(connection);
    const std::string text(answer, read);
    // Without a line break find gives npos and the whole text is returned, so a connection closed
    // with no answer yields an empty string.
    return text.substr(0, text.find("\r\n"));
}

// Collects refusals for a test. The callback keeps a pointer to this object, so it is declared
// before the proxy and thus outlives it.
struct Told {
    std::vector<GuardProxy::Refusal> refusals;
    GuardProxy::Refused Teller() {
        return [this](const GuardProxy::Refusal& refusal) { refusals.push_back(refusal); };
    }
};

TEST(GuardProxyTest, ConnectsOnlyToAllowedAddressesWhateverNameOrFormLedThere) {
    LocalServer allowed({{"/", "allowed"}}, {}, "127.0.0.1");
    LocalServer denied({{"/", "denied"}}, {}, "127.0.0.2");
    Told told;
    GuardProxy proxy(Allowing({"127.0.0.1"}), told.Teller());
    const std::string uri = proxy.Uri("pane-1");

    // The allowed address goes first, to show that the proxy works at all before the refusals
    // below are counted as its doing.
    EXPECT_EQ(Fetch(uri, "127.0.0.1", allowed.Port()), "HTTP/1.1 200 OK");
    ASSERT_EQ(allowed.Requests().size(), 1u);

    struct Case {
        std::string host;
        int port;
        std::string why; // what the refusal says
    };
    // The IPv6 forms carry an IPv4 address inside: 7f00:2 is the bytes 7f 00 00 02, so 127.0.0.2.
    // It stands at the end of the 64:ff9b:: address and right after the 2002 prefix of the other.
    // The mapped ::ffff: form is reported as the plain IPv4 address.
    const Case cases[] = {
        {"127.0.0.2", denied.Port(), "127.0.0.2 is loopback"},
        {"::ffff:127.0.0.2", denied.Port(), "127.0.0.2 is loopback"},
        {"::1", denied.Port(), "::1 is loopback"},
        {"64:ff9b::7f00:2", denied.Port(), "64:ff9b::7f00:2 leads to 127.0.0.2, which is loopback"},
        {"2002:7f00:2::1", denied.Port(), "2002:7f00:2::1 leads to 127.0.0.2, which is loopback"},
        {"169.254.169.254", 80, "169.254.169.254 is link-local"},
        {"10.0.0.1", 80, "10.0.0.1 is private"},
    };
    for (const Case& c : cases) {
        // The count before the request lets the wait below end on this case's refusal, not on one
        // left from an earlier case.
        const std::size_t before = told.refusals.size();
        EXPECT_NE(Fetch(uri, c.host, c.port).find("error"), std::string::npos) << c.host;
        // An assertion that stops the test, because back() on an empty list is undefined.
        ASSERT_TRUE(test::PumpUntil([&] { return told.refusals.size() > before; })) << c.host;
        EXPECT_EQ(told.refusals.back().user, "pane-1");
        EXPECT_EQ(told.refusals.back().port, c.port);
        EXPECT_EQ(told.refusals.back().why, c.why) << c.host;
    }
    EXPECT_TRUE(denied.Requests().empty());
}

TEST(GuardProxyTest, ANameIsCheckedByTheAddressesItResolvesTo) {
    // localhost resolves to loopback addresses only: with only 127.0.0.2 allowed, none is.
    LocalServer page({{"/", "page"}}, {}, "127.0.0.1");
    Told told;
    GuardProxy proxy(Allowing({"127.0.0.2"}), told.Teller());
    EXPECT_NE(Fetch(proxy.Uri("pane-2"), "localhost", page.Port()).find("error"),
              std::string::npos);
    ASSERT_TRUE(test::PumpUntil([&] { return !told.refusals.empty(); }));
    EXPECT_EQ(told.refusals[0].host, "localhost");
    EXPECT_NE(told.refusals[0].why.find(" is loopback"), std::string::npos);
    EXPECT_TRUE(page.Requests().empty());

    // Allowed, the same name goes through.
    GuardProxy open(Allowing({"127.0.0.0/8", "::1"}), nullptr);
    // Both families are allowed here, so whichever address localhost gives first is not refused;
    // the page itself listens on IPv4 alone.
    EXPECT_EQ(Fetch(open.Uri("pane-3"), "localhost", page.Port()), "HTTP/1.1 200 OK");
}

TEST(GuardProxyTest, OnlyItsOwnClientsMayUseIt) {
    LocalServer page({{"/", std::string("page")}});
    GuardProxy proxy(Allowing({"127.0.0.1"}), nullptr);
    std::string uri = proxy.Uri("pane");
    // The character before the @ is the password's last. Swapping it for another digit gives a
    // login of the right shape and length that is wrong in one place; the second request below
    // brings no login at all.
    const std::size_t at = uri.find('@');
    const std::string wrong =
        uri.substr(0, at - 1) + (uri[at - 1] == '0' ? "1" : "0") + uri.substr(at);
    EXPECT_NE(Fetch(wrong, "127.0.0.1", page.Port()).find("error"), std::string::npos);
    EXPECT_NE(Fetch("socks5://127.0.0.1:" + std::to_string(proxy.Port()), "127.0.0.1", page.Port())
                  .find("error"),
              std::string::npos);
    EXPECT_TRUE(page.Requests().empty());
}

// Bytes sent to the proxy as they are, and what comes back before it closes.
std::string Exchange(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // No case expects "?", so a failed connect can't pass for the empty answer that some cases do
    // expect.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "?";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // Sending was shut down above, so the proxy sees the end of the input and a request cut short
    // can't keep it waiting for more. The loop then reads until the proxy closes.
    std::string answer;
    char chunk[64];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

TEST(GuardProxyTest, AnswersWhatItDoesNotTakeAndGoesOn) {
    LocalServer page({{"/", std::string("page")}});
    GuardProxy proxy(Allowing({"127.0.0.1"}), nullptr);
    const std::string uri = proxy.Uri("pane");
    const std::string password = uri.substr(uri.find(':', 9) + 1, 32);
    // Greeting and login in one piece: version 5 offering one method, 2 (user name and password),
    // then the login with each text behind its length, 4 for "pane" and \x20, which is 32, for the
    // password.
    const std::string login = std::string("\x05\x01\x02", 3) + "\x01\x04pane\x20" + password;
    using namespace std::string_literals;
    struct Case {
        std::string sent;
        std::string answer;
    };
    // In the answers \x05\x02 takes the login method, \x01\x00 accepts the login and \x01\x01
    // refuses it; the ten bytes after that are the reply, its second byte the error. The s suffix
    // keeps zero bytes that a plain literal would end at. The name "a\0b" is a literal of its own
    // because \x03 followed by an a would be read as one longer escape.
    const Case cases[] = {
        {"", ""},
        {"\x04\x01\x00\x50\x7f\x00\x00\x01"s, ""}, // SOCKS4
        {"\x05\x00"s, ""},
        {"\x05\x01\x00"s, "\x05\xff"s}, // no login offered
        {"\x05\x01\x02\x01\x04pane\x00"s, "\x05\x02\x01\x01"s},
        {login + "\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50"s, // BIND
         "\x05\x02\x01\x00\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00"s},
        {login + "\x05\x01\x00\x09"s, // no such address type
         "\x05\x02\x01\x00\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00"s},
        {login + "\x05\x01\x00\x03\x00"s, // an empty name
         "\x05\x02\x01\x00\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00"s},
        {login + "\x05\x01\x00\x03\x03"s + "a\0b"s + "\x00\x50"s, // a NUL in a name
         "\x05\x02\x01\x00\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00"s},
        {login + "\x05\x01\x00\x01\x7f\x00"s, "\x05\x02\x01\x00"s}, // cut short
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exchange(proxy.Port(), c.sent), c.answer) << testing::PrintToString(c.sent);
    // After all the malformed input the same proxy still has to serve a proper client.
    EXPECT_EQ(Fetch(uri, "127.0.0.1", page.Port()), "HTTP/1.1 200 OK");
}

} // namespace
} // namespace snapvane
