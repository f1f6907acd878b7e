#include "files/output_names.h"
#include "rules/page_address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace snapvane {
namespace {

TEST(OutputNames, HostAndPathWithOtherCharactersReplaced) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.org/a/b.html", "example.org_a_b.html"},
        {"https://example.org/", "example.org"},
        {"https://example.org", "example.org"},
        {"http://user:pw@Example.ORG:8080/Dir/", "Example.ORG_Dir"},
        {"http://127.0.0.1:8000/page.html?x=1#top", "127.0.0.1_page.html"},
        {"http://[::1]:8080/p", "___1__p"},
        {"file:///tmp/shots/page%201.html", "tmp_shots_page_201.html"},
        {"http://example.org/a b/c~d+e", "example.org_a_b_c_d_e"},
        {"http://bücher.example/straße", "b_cher.example_stra_e"}, // one "_" a character
        {"about:blank", "blank"},
        {"example.org/x", "example.org_x"}, // no scheme: the text as it is
        {"", "page"},
        {"http://", "page"},
        {"http:///?q", "page"},
    };
    for (const auto& [address, name] : cases)
        EXPECT_EQ(OutputNameFor(address), name) << address;
}

TEST(OutputNames, AtMostAHundredCharacters) {
    const std::string long_path(300, 'p');
    const std::string name = OutputNameFor("http://h/" + long_path);
    EXPECT_EQ(name, "h_" + std::string(98, 'p'));
}

// FNV-1a as its definition gives it, written out once more, as an oracle.
std::string Fnv1aFolded(const std::string& text) {
    unsigned long long hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08llx", (hash ^ (hash >> 32)) & 0xffffffffULL);
    return out;
}

TEST(OutputNames, FromTheAddressAlone) {
    // true: the name from host and path; false: that name, a "-" and the address's hash.
    const std::pair<std::string, bool> cases[] = {
        {"http://example.org/a/b.html", true},
        {"https://example.org/", true},
        {"https://example.org", true},
        {"http://127.0.0.1:8000/page.html", true},
        {"http://example.org/a/", false}, // not the same address as .../a
        {"http://example.org/page?n=1", false},
        {"http://example.org/page?", false},
        {"http://example.org/page#top", false},
        {"http://user@example.org/page", false},
        {"http://example.org:80x/page", false},
        {"http://example.org/my_page", false}, // "_" would be taken for "/"
        {"http://example.org/a%20b", false},
        {"http://[::1]:8080/p", false},
        {"file:///tmp/page.html", false},
        {"about:blank", false},
        {"HTTP://example.org/", false},
        {"example.org/x", false},
        {"", false},
        {"http://h/" + std::string(90, 'p'), true},
        {"http://h/" + std::string(98, 'p'), false}, // the name would be cut
    };
    for (const auto& [address, plain] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(IsPlainAddress(address), plain);
        const std::string name = StableOutputName(address);
        EXPECT_LE(name.size(), kMaxOutputName);
        if (plain) {
            EXPECT_EQ(name, OutputNameFor(address));
        } else {
            const std::string suffix = "-" + Fnv1aFolded(address);
            EXPECT_EQ(name, OutputNameFor(address).substr(0, kMaxOutputName - 9) + suffix);
        }
    }
    EXPECT_EQ(AddressHash(""), "4fd0bfc1"); // FNV-1a of nothing, cbf29ce484222325, folded
    EXPECT_NE(StableOutputName("http://a/p?n=1"), StableOutputName("http://a/p?n=2"));
}

TEST(OutputNames, AnAddressKeepsItsNameWhateverTheListHolds) {
    const std::vector<std::string> list = {
        "http://a/x", "http://a/x?n=1", "http://a/x?n=2", "http://a/x/", "https://a/x",
        "http://a/x", "http://a:81/x",  "http://a/x?n=1", "http://b/",
    };
    OutputNames whole;
    std::map<std::string, std::string> names;
    std::set<std::string> distinct_names;
    for (const std::string& address : list) {
        const std::string name = whole.Claim(address);
        // The same address, the same name; different addresses, different names.
        if (names.contains(address)) {
            EXPECT_EQ(names[address], name) << address;
        }
        names[address] = name;
        distinct_names.insert(name);
    }
    EXPECT_EQ(distinct_names.size(), names.size());
    // Any part of the list alone, in any order, gives each address the name it had, but for those
    // that clashed on scheme or port alone in the whole list.
    for (std::size_t skip = 0; skip < list.size(); ++skip) {
        OutputNames part;
        for (std::size_t i = list.size(); i-- > 0;) {
            if (i == skip) continue;
            if (list[i] == "https://a/x" || list[i] == "http://a:81/x") continue;
            EXPECT_EQ(part.Claim(list[i]), names[list[i]]) << list[i];
        }
    }
    EXPECT_EQ(names["http://a/x"], "a_x");
    EXPECT_EQ(names["https://a/x"], "a_x-" + Fnv1aFolded("https://a/x"));
    EXPECT_EQ(names["http://a/x?n=1"], "a_x-" + Fnv1aFolded("http://a/x?n=1"));
}

// A name tells nothing of a password: it is the name of the address as the report shows it, and two
// addresses of one run that differ in their password alone are told apart by a number.
TEST(OutputNames, NoPasswordInAName) {
    const std::string with_passwords[] = {
        "http://u:hunter2@host/p",
        "http://u:hunter3@host/p",
        "https://u:p%40ss@host:8443/a/b?q=1#f",
        "http://:secret@host/",
        "http://u:a:b@c@host/x", // the password runs to the last "@"
        "ftp://u:secret@host/",
        "http://u@host/p", // no password
    };
    for (const std::string& address : with_passwords) {
        SCOPED_TRACE(address);
        const std::string shown = AddressForShow(address);
        EXPECT_EQ(StableOutputName(address), StableOutputName(shown));
        EXPECT_EQ(StableOutputName(address), OutputNameFor(shown) + "-" + Fnv1aFolded(shown));
    }
    OutputNames names;
    const std::string first = names.Claim("http://u:hunter2@host/p");
    const std::string second = names.Claim("http://u:hunter3@host/p");
    EXPECT_EQ(first, "host_p-" + Fnv1aFolded("http://u:***@host/p"));
    EXPECT_EQ(second, first + "-2");
    EXPECT_EQ(names.Claim("http://u:***@host/p"), first + "-3");
    EXPECT_EQ(names.Claim("http://u:hunter3@host/p"), second);
    EXPECT_EQ(names.Claim("http://u:hunter2@host/p"), first);
}

} // namespace
} // namespace snapvane
