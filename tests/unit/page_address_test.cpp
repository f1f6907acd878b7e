#include "rules/page_address.h"
#include "tests/support/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace snapvane {
namespace {

// The parts of an address in a line: "http user=u password=p host=h port=80 path=/ query=q
// fragment=f", each part only when the address has it; "none" when it is no address.
std::string Described(const std::optional<AddressParts>& parts) {
    if (!parts) return "none";
    std::string text = parts->scheme;
    const auto add = [&](const char* name, const std::optional<std::string>& part) {
        if (part) text += std::string(" ") + name + "=" + *part;
    };
    add("user", parts->user);
    add("password", parts->password);
    add("host", parts->host);
    if (parts->port >= 0) text += " port=" + std::to_string(parts->port);
    text += " path=" + parts->path;
    add("query", parts->query);
    add("fragment", parts->fragment);
    return text;
}

TEST(ParseAddress, ThePartsAsWritten) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.org/a.html", "http host=example.org path=/a.html"},
        {"HTTP://Example.ORG:8080/A?b=C#D",
         "http host=Example.ORG port=8080 path=/A query=b=C fragment=D"},
        {"hTTps://a", "https host=a path="},
        {"http://a/?#", "http host=a path=/ query= fragment="},
        // User and password: the password from the first ":", both to the last "@" before the
        // host, as browsers take them.
        {"http://user:secret@h/", "http user=user password=secret host=h path=/"},
        {"http://u:p@ss:w@h:1/x", "http user=u password=p@ss:w host=h port=1 path=/x"},
        {"http://user@a@b/", "http user=user@a host=b path=/"},
        {"http://:pw@h/", "http user= password=pw host=h path=/"},
        {"http://user:@h/", "http user=user password= host=h path=/"},
        {"http://user@h/", "http user=user host=h path=/"},
        {"http://h/?mail=a:b@c", "http host=h path=/ query=mail=a:b@c"},
        // IPv6, with a zone escaped or, as browsers let it, not.
        {"http://[::1]:8000/p", "http host=::1 port=8000 path=/p"},
        {"http://[fe80::1%25eth0]/", "http host=fe80::1%eth0 path=/"},
        {"http://[fe80::1%eth0]/", "http host=fe80::1%eth0 path=/"},
        {"http://[::1/", "none"},
        {"http://[::1]x/", "none"},
        {"http://[v1.x]/", "none"},
        {"http://[fe80::1%]/", "none"},
        {"http://[fe80::1%25e%20h]/", "none"},
        {"http://[::ffff:1.2.3.4]:1/", "http host=::ffff:1.2.3.4 port=1 path=/"},
        // Ports.
        {"http://h:0/", "http host=h port=0 path=/"},
        {"http://h:65535/", "http host=h port=65535 path=/"},
        {"http://h:/x", "http host=h path=/x"},
        {"http://h:65536/", "none"},
        {"http://h:99999999999999999999/", "none"},
        {"http://h:-1/", "none"},
        {"http://h:+80/", "none"},
        {"http://h:8o/", "none"},
        // A host with its escapes decoded, as written otherwise.
        {"http://bücher.example/", "http host=bücher.example path=/"},
        {"http://%41.Example/", "http host=A.Example path=/"},
        {"http://a%2Fb/", "http host=a/b path=/"},
        {"http://a;b/", "http host=a;b path=/"},
        {"http://%ff/", "none"},
        {"http://%00/", "none"},
        {"http://a%3Ab/", "none"},
        // Everything else as written: escapes, a stray "%", blanks, other scripts.
        {"http://h/a%20b%zz?q=100%#%41%2F",
         "http host=h path=/a%20b%zz query=q=100% fragment=%41%2F"},
        {"http://h/a b?c d", "http host=h path=/a b query=c d"},
        {"http://h/é", "http host=h path=/é"},
        {"http://h?q/a#f?g", "http host=h path= query=q/a fragment=f?g"},
        // Other schemes.
        {"file:///tmp/a%20b.html", "file host= path=/tmp/a%20b.html"},
        {"data:text/html,hi", "data path=text/html,hi"},
        {"about:blank", "about path=blank"},
        {"mailto:a@b", "mailto path=a@b"},
        // No address.
        {"example.org/a", "none"},
        {"127.0.0.1:8000/", "none"},
        {"//h/a", "none"},
        {" http://h/", "none"},
        {"", "none"},
        {std::string("http://h/\0x", 11), "none"},
        {"http://h/\x01", "none"},
        {"http://h/\xff", "none"},
    };
    for (const auto& [address, parts] : cases)
        EXPECT_EQ(Described(ParseAddress(address)), parts) << ::testing::PrintToString(address);
    EXPECT_EQ(ParseAddress("http://[::1]:8000/")->HostInAddress(), "[::1]");
    EXPECT_EQ(ParseAddress("http://h:8000/")->HostInAddress(), "h");
    EXPECT_EQ(ParseAddress("about:blank")->HostInAddress(), "");
}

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
        {"http://example.org:99999999999999999999/",
         "The address's port is not a number from 0 to 65535"},
        {"http://user@a@b/", ""},
        {"http://[fe80::1%25eth0]/", ""},
        {"http://example.org/%zz?q=100%", ""},
        {std::string("http://example.org/\0a", 21), "The address holds a control character"},
        {"http://exa%20mple/", "The address's host is malformed"},
        {"http://a%2Fb/", "The address's host is malformed"},
        {"http://a%3A80/", "The address's host is malformed"},
        {"http://a;b/", "The address's host is malformed"},
        {"http://a\\b/", "The address's host is malformed"},
        {"http://[v1.x]/", "The address's host is malformed"},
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
        // GUri encodes a blank in the user: found loosely.
        {"http://us er:secret@host/", "http://us er:***@host/"},
        {"http://user:secret@host/?next=a@b", "http://user:***@host/?next=a@b"},
        {"data:text/html,<a href='x:y@z'>", "data:text/html,<a href='x:y@z'>"},
    };
    for (const auto& [address, shown] : cases) {
        EXPECT_EQ(AddressForShow(address), shown) << address;
        EXPECT_EQ(AddressForShow(address).find("ret"), std::string::npos) << address;
    }
}

TEST(AddressWithoutUser, TheUserAndPasswordGo) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:secret@example.org/a", "http://example.org/a"},
        {"http://user@example.org/a?b@c", "http://example.org/a?b@c"},
        {"http://u:p@ss@example.org:1/", "http://example.org:1/"},
        {"http://example.org/a:b@c", "http://example.org/a:b@c"},
        {"http:/user:secret@host/", "http:/host/"}, // refused: found loosely
    };
    for (const auto& [address, without] : cases)
        EXPECT_EQ(AddressWithoutUser(address), without) << address;
}

// An address typed without a scheme is taken as https://, and a path as the file's address.
TEST(CompleteAddress, WithoutASchemeHttpsAndPathsAsFiles) {
    test::TempDir dir;
    test::WriteText(dir / "page.html", "<p>hi</p>");
    test::WriteText(dir / "a b é.html", "<p>hi</p>");
    std::filesystem::create_directory(dir / "example.org"); // a folder is no page
    using Taken = TypedAddress::Taken;
    const std::string file = "file://" + dir.Path();
    const struct {
        std::string typed, address;
        Taken taken;
    } cases[] = {
        {"example.org", "https://example.org", Taken::AsHttps},
        {"example.org/a?b#c", "https://example.org/a?b#c", Taken::AsHttps},
        {"127.0.0.1:8000/", "https://127.0.0.1:8000/", Taken::AsHttps},
        {"localhost:8080", "https://localhost:8080", Taken::AsHttps},
        {"localhost:8080/a", "https://localhost:8080/a", Taken::AsHttps},
        {"[::1]:8000/a", "https://[::1]:8000/a", Taken::AsHttps},
        {"user:pw@example.org", "user:pw@example.org", Taken::AsTyped},
        {"user@example.org:1", "https://user@example.org:1", Taken::AsHttps},
        {"page.html", file + "/page.html", Taken::AsFile},
        {"./missing.html", file + "/missing.html", Taken::AsFile},
        {"../x.html",
         "file://" + std::filesystem::path(dir.Path()).parent_path().string() + "/x.html",
         Taken::AsFile},
        {dir / "a b é.html", file + "/a%20b%20%C3%A9.html", Taken::AsFile},
        {"http://example.org/", "http://example.org/", Taken::AsTyped},
        {"HTTPS://example.org/", "HTTPS://example.org/", Taken::AsTyped},
        {"http:example.org", "http:example.org", Taken::AsTyped},
        {"ftp://example.org/", "ftp://example.org/", Taken::AsTyped},
        {"about:blank", "about:blank", Taken::AsTyped},
        {"javascript:alert(1)", "javascript:alert(1)", Taken::AsTyped},
        {"mailto:a@example.org", "mailto:a@example.org", Taken::AsTyped},
        {"", "", Taken::AsTyped},
        {"a\nb", "a\nb", Taken::AsTyped},
    };
    for (const auto& c : cases) {
        const TypedAddress completed = CompleteAddress(c.typed, dir.Path());
        EXPECT_EQ(completed.address, c.address) << c.typed;
        EXPECT_EQ(completed.taken, c.taken) << c.typed;
    }
    EXPECT_EQ(CompletionNote("u:p@h", CompleteAddress("u:p@h", dir.Path())), "");
    EXPECT_EQ(CompletionNote("1u:pw@h/", CompleteAddress("1u:pw@h/", dir.Path())),
              "'1u:***@h/' has no scheme: taken as https://1u:***@h/");
    EXPECT_EQ(CompletionNote("page.html", CompleteAddress("page.html", dir.Path())),
              "'page.html' is a path: taken as " + file + "/page.html");
}

} // namespace
} // namespace snapvane
