#include "rules/page_address.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace snapvane {
namespace {

TEST(AddressRefusal, OnlyPagesTheEngineShowsPass) {
    struct Case {
        std::string address, refusal; // refusal "": loaded
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000/a.html", ""},
        {"HTTPS://example.org", ""},
        {"http://user:secret@example.org/?q=a b#x y", ""},
        {"http://[::1]:80/", ""},
        {"http://example.org:/", ""},
        {"file:///tmp/a.html", ""},
        {"data:text/html,<p>hi</p>", ""},
        {"about:blank", ""},
        {"http://caf\xc3\xa9.example/", ""},
        {"", "The address is empty"},
        {"http://example.org/\xff", "The address is not valid UTF-8"},
        {"http://example.org/\xc0\xaf", "The address is not valid UTF-8"},
        {"http://example.org/\xed\xa0\x80", "The address is not valid UTF-8"},
        {"http://example.org/\xe2\x82", "The address is not valid UTF-8"},
        {"http://example.org/\na", "The address holds a control character"},
        {"http://example.org/\x7f", "The address holds a control character"},
        {"example.org/a.html", "The address has no scheme such as http:"},
        {"1http://example.org/", "The address has no scheme such as http:"},
        {"javascript:alert(1)", "A javascript: address runs a script in the page shown; there is "
                                "no page to load"},
        {"JavaScript:void(0)", "A javascript: address runs a script in the page shown; there is "
                               "no page to load"},
        {"ftp://example.org/", "The address's scheme \"ftp:\" is not one that loads a page (http, "
                               "https, file, data, about)"},
        {"mailto:a@example.org", "The address's scheme \"mailto:\" is not one that loads a page "
                                 "(http, https, file, data, about)"},
        {"http:example.org", "The address has no host"},
        {"http://", "The address has no host"},
        {"https://user@/a", "The address has no host"},
        {"http://exa mple/", "The address's host is malformed"},
        {"http://[::1/", "The address's host is malformed"},
        {"http://example.org:8o/", "The address's port is not a number from 0 to 65535"},
        {"http://example.org:65536/", "The address's port is not a number from 0 to 65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddressRefusal(c.address), c.refusal) << c.address;
}

// Every sequence of up to three bytes is judged as GLib's UTF-8 validator judges it.
TEST(AddressRefusal, Utf8AsGlibHasIt) {
    const std::string base = "http://example.org/";
    int checked = 0;
    for (int length = 1; length <= 3; ++length) {
        const int count = 1 << (8 * length);
        for (int n = 0; n < count; ++n) {
            std::string bytes;
            for (int k = 0; k < length; ++k)
                bytes += static_cast<char>((n >> (8 * k)) & 0xFF);
            // Bytes below 0x80 are checked above; their mix with others would only repeat.
            if (static_cast<unsigned char>(bytes[0]) < 0xC0 && length > 1) continue;
            if (bytes.find_first_of(std::string("\0", 1) + "\x7f") != std::string::npos) continue;
            bool control = false;
            for (char c : bytes)
                control = control || static_cast<unsigned char>(c) < 0x20;
            if (control) continue;
            const bool valid =
                g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
            ASSERT_EQ(AddressRefusal(base + bytes) != "The address is not valid UTF-8", valid)
                << ::testing::PrintToString(bytes);
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000000);
}

TEST(AddressForShow, APasswordIsMasked) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:secret@example.org/a", "http://user:***@example.org/a"},
        {"https://user:p@ss@example.org:8080", "https://user:***@example.org:8080"},
        {"http://user:@example.org/", "http://user:***@example.org/"},
        {"http://user@example.org/", "http://user@example.org/"},
        {"http://example.org/a@b:c", "http://example.org/a@b:c"},
        {"http://example.org/?u=a:b@c", "http://example.org/?u=a:b@c"},
        {"http://example.org:80/", "http://example.org:80/"},
        {"http://[::1]:80/a:b@c", "http://[::1]:80/a:b@c"},
        {"mailto:user@example.org", "mailto:user@example.org"},
        {"", ""},
        // Refused addresses: the password is found past a missing or doubled slash and up to the
        // last "@", whatever it holds.
        {"http:user:secret@host/", "http:user:***@host/"},
        {"http:/user:secret@host/", "http:/user:***@host/"},
        {"http:\\\\user:secret@host/", "http:\\\\user:***@host/"},
        {"http:///user:secret@host/", "http:///user:***@host/"},
        {"http://user:se/cret@host/", "http://user:***@host/"},
        {"http://user:se#cret@host/", "http://user:***@host/"},
        {"http://user:se?cret@host/", "http://user:***@host/"},
        {"http://user:se/c@ret@host/a", "http://user:***@host/a"},
        {"HTTP:user:secret@host:99999/", "HTTP:user:***@host:99999/"},
        {"ftp://user:se/cret@host/", "ftp://user:***@host/"},
        {"mailto:user:x@example.org", "mailto:user:***@example.org"},
        {"1http://user:secret@host/", "1http:***@host/"},
        {"http://user:secret@host/\n", "http://user:***@host/\n"},
        {"http:user@host/", "http:user@host/"},
        {"http:/host/a:b", "http:/host/a:b"},
    };
    for (const auto& [address, shown] : cases) {
        EXPECT_EQ(AddressForShow(address), shown) << address;
        EXPECT_EQ(AddressForShow(address).find("ret"), std::string::npos) << address;
    }
}

} // namespace
} // namespace snapvane
