#include "rules/output_names.h"
#include "rules/page_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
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
        {"example.org/x", "page"}, // no scheme: no address
        {"http://[::1/x", "page"},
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
        {"http://example.org:/page", false},
        {"http://example.org:080/page", false},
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

// No plain address's name is a hashed one: an address whose name would end as a hashed name does
// is hashed itself, so that "http://h/p1.html-feabb010" cannot take the name of
// "http://h/p1.html?x=1" (or be given it), whatever else a list holds.
TEST(OutputNames, NoPlainNameIsAHashedOne) {
    const std::string query = "http://h/p1.html?x=1";
    const std::string hashed = StableOutputName(query);
    ASSERT_EQ(hashed, "h_p1.html-" + Fnv1aFolded(query));
    const std::string look_alike = "http://h/" + hashed.substr(2);
    EXPECT_FALSE(IsPlainAddress(look_alike));
    EXPECT_EQ(StableOutputName(look_alike), hashed + "-" + Fnv1aFolded(look_alike));
    // Names that only look a little like hashed ones stay plain.
    const std::pair<std::string, bool> cases[] = {
        {"http://h/p-feabb010", false}, {"http://h/p-feabb01", true},
        {"http://h/p-feabb0100", true}, {"http://h/p-FEABB010", true},
        {"http://h/feabb010", true},    {"http://h-feabb010", false},
    };
    for (const auto& [address, plain] : cases)
        EXPECT_EQ(IsPlainAddress(address), plain) << address;
}

// Of addresses that one name is given, the first in byte order keeps it and the others clash with
// it, in whatever order a list holds them and whatever else it holds.
TEST(OutputNames, TheSameClashesInEveryOrder) {
    const std::vector<std::string> list = {
        "https://a/x",        "http://a/x",         "http://a:81/x", "http://a/x?n=1",
        "http://u:pw1@a/y?q", "http://u:pw2@a/y?q", "http://a/x/",   "http://b/",
    };
    std::vector<std::string> names;
    for (const std::string& address : list)
        names.push_back(StableOutputName(address));
    // The oracle: for every pair of addresses with one name, the one later in byte order clashes
    // with the earliest of its name.
    std::map<std::string, std::string> expected; // address -> the owner of its name
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string owner = list[i];
        for (std::size_t j = 0; j < list.size(); ++j)
            if (names[j] == names[i] && list[j] < owner) owner = list[j];
        if (owner != list[i]) expected[list[i]] = owner;
    }
    EXPECT_EQ(expected, (std::map<std::string, std::string>{
                            {"https://a/x", "http://a/x"},
                            {"http://a:81/x", "http://a/x"},
                            {"http://u:pw2@a/y?q", "http://u:pw1@a/y?q"},
                        }));
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    do {
        std::vector<std::string> addresses, shuffled_names;
        for (const std::size_t i : order) {
            addresses.push_back(list[i]);
            shuffled_names.push_back(names[i]);
        }
        std::map<std::string, std::string> found;
        for (const NameClash& clash : NameClashes(addresses, shuffled_names))
            found[addresses[clash.address]] = addresses[clash.owner];
        ASSERT_EQ(found, expected) << ::testing::PrintToString(addresses);
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(NameClashText("a_x", "http://u:pw@a/x"),
              "Its files would have the name 'a_x' of http://u:***@a/x, which differs from it in "
              "its scheme, port or password alone: give it an output folder of its own");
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
    const std::vector<std::string> two = {"http://u:hunter3@host/p", "http://u:hunter2@host/p"};
    const std::vector<std::string> names = {StableOutputName(two[0]), StableOutputName(two[1])};
    EXPECT_EQ(names[0], "host_p-" + Fnv1aFolded("http://u:***@host/p"));
    EXPECT_EQ(names[1], names[0]);
    const std::vector<NameClash> clashes = NameClashes(two, names);
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes[0].address, 0u);
    EXPECT_EQ(clashes[0].owner, 1u);
}

} // namespace
} // namespace snapvane
