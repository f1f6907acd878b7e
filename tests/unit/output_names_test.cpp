#include "files/output_names.h"

#include <gtest/gtest.h>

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

TEST(OutputNames, ClashesInARunGetNumbers) {
    OutputNames names;
    EXPECT_EQ(names.Claim("http://a/x"), "a_x");
    EXPECT_EQ(names.Claim("https://a/x?page=2"), "a_x-2");
    EXPECT_EQ(names.Claim("http://a/x/"), "a_x-3");
    EXPECT_EQ(names.Claim("http://a/x-2"), "a_x-2-2"); // taken by a number already
    EXPECT_EQ(names.Claim("http://b/"), "b");
    // A full-length name keeps within 100 characters with its number.
    const std::string address = "http://h/" + std::string(200, 'q');
    const std::string first = names.Claim(address);
    const std::string second = names.Claim(address);
    EXPECT_EQ(first.size(), 100u);
    EXPECT_EQ(second, first.substr(0, 98) + "-2");
    EXPECT_EQ(OutputNames().Claim("http://a/x"), "a_x"); // a new run starts afresh
}

} // namespace
} // namespace snapvane
