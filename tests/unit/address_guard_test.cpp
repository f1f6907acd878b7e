#include "rules/address_guard.h"

#include <gtest/gtest.h>

namespace snapvane {
namespace {

TEST(AddressGuardTest, ParsesOnlyPlainNumericAddresses) {
    struct Case {
        const char* text;
        const char* parsed; // nullptr: refused
    };
    const Case cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"2001:db8::1", "2001:db8::1"},
        {"::ffff:10.0.0.1", "10.0.0.1"}, // an IPv4-mapped address is the IPv4 address
        {"::FFFF:a00:1", "10.0.0.1"},
        {"fe80::1%eth0", "fe80::1"},
        {"127.1", nullptr},      // short forms that resolvers take are not addresses here
        {"0x7f.0.0.1", nullptr}, // nor hexadecimal
        {"0177.0.0.1", nullptr}, // nor octal
        {"2130706433", nullptr},
        {"1.2.3.4.5", nullptr},
        {"256.0.0.1", nullptr},
        {"localhost", nullptr},
        {"", nullptr},
        {"::1::", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<IpAddress> address = ParseIpAddress(c.text);
        if (!c.parsed) {
            EXPECT_FALSE(address) << c.text;
            continue;
        }
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(IpAddressText(*address), c.parsed);
    }
}

TEST(AddressGuardTest, NetworksAreWrittenAsTheirFirstAddress) {
    EXPECT_EQ(IpNetworkText(*ParseIpNetwork("10.0.0.0/8")), "10.0.0.0/8");
    EXPECT_EQ(IpNetworkText(*ParseIpNetwork("127.0.0.2")), "127.0.0.2/32");
    EXPECT_EQ(IpNetworkText(*ParseIpNetwork("fd00::/8")), "fd00::/8");
    EXPECT_EQ(IpNetworkText(*ParseIpNetwork("::1")), "::1/128");
    EXPECT_EQ(IpNetworkText(*ParseIpNetwork("0.0.0.0/0")), "0.0.0.0/0");
    for (const char* bad : {"10.0.0.1/8", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/-1",
                            "10.0.0.0/08x", "fe80::%1/64", "/8", "example.org/24"})
        EXPECT_FALSE(ParseIpNetwork(bad)) << bad;
}

// What the registries say of each range (RFC 6890 and its successors), written out here rather
// than taken from the guard's own table.
TEST(AddressGuardTest, ByDefaultOnlyPublicAddressesAreAllowed) {
    struct Case {
        const char* address;
        const char* refusal; // nullptr: allowed
    };
    const Case cases[] = {
        {"93.184.215.14", nullptr},
        {"8.8.8.8", nullptr},
        {"2606:2800:21f:cb07:6820:80da:af6b:8b2c", nullptr},
        {"127.0.0.1", "127.0.0.1 is loopback"},
        {"127.255.255.254", "127.255.255.254 is loopback"},
        {"::1", "::1 is loopback"},
        {"10.1.2.3", "10.1.2.3 is private"},
        {"172.16.0.1", "172.16.0.1 is private"},
        {"172.31.255.255", "172.31.255.255 is private"},
        {"172.32.0.1", nullptr},
        {"192.168.1.1", "192.168.1.1 is private"},
        {"100.64.0.1", "100.64.0.1 is shared (carrier-grade NAT)"},
        {"169.254.169.254", "169.254.169.254 is link-local"}, // the clouds' metadata service
        {"fe80::1", "fe80::1 is link-local"},
        {"fd00:ec2::254", "fd00:ec2::254 is unique-local"},
        {"fc00::1", "fc00::1 is unique-local"},
        {"fec0::1", "fec0::1 is site-local"},
        {"224.0.0.1", "224.0.0.1 is multicast"},
        {"ff02::1", "ff02::1 is multicast"},
        {"0.0.0.0", "0.0.0.0 is unspecified"},
        {"0.1.2.3", "0.1.2.3 is unspecified"},
        {"::", ":: is unspecified"},
        {"255.255.255.255", "255.255.255.255 is broadcast"},
        {"240.0.0.1", "240.0.0.1 is reserved"},
        {"192.0.2.1", "192.0.2.1 is reserved for documentation"},
        {"198.18.0.1", "198.18.0.1 is reserved for benchmarking"},
        {"2001:db8::1", "2001:db8::1 is reserved for documentation"},
        {"100::1", "100::1 is reserved"},             // discard-only
        {"4000::1", "4000::1 is reserved"},           // outside global unicast
        {"64:ff9b:1::1", "64:ff9b:1::1 is reserved"}, // local-use NAT64
        // IPv4 written in IPv6: refused when the IPv4 address it leads to is.
        {"::ffff:127.0.0.1", "127.0.0.1 is loopback"},
        {"::ffff:169.254.169.254", "169.254.169.254 is link-local"},
        {"::127.0.0.1", "::127.0.0.1 is reserved"},
        {"64:ff9b::7f00:1", "64:ff9b::7f00:1 leads to 127.0.0.1, which is loopback"},
        {"64:ff9b::a9fe:a9fe", "64:ff9b::a9fe:a9fe leads to 169.254.169.254, which is link-local"},
        {"64:ff9b::808:808", nullptr},
        {"2002:7f00:1::", "2002:7f00:1:: leads to 127.0.0.1, which is loopback"},
        {"2002:c0a8:101::1", "2002:c0a8:101::1 leads to 192.168.1.1, which is private"},
        {"2002:808:808::1", nullptr},
        {"2001:0:4136:e378:8000:63bf:3fff:fdd2",
         "2001:0:4136:e378:8000:63bf:3fff:fdd2 is reserved"},
    };
    const AddressGuard guard;
    for (const Case& c : cases) {
        const AddressGuard::Verdict verdict = guard.Check(*ParseIpAddress(c.address));
        if (!c.refusal) {
            EXPECT_TRUE(verdict.allowed) << c.address << ": " << verdict.why;
            continue;
        }
        EXPECT_FALSE(verdict.allowed) << c.address;
        EXPECT_EQ(verdict.why, c.refusal);
    }
}

TEST(AddressGuardTest, GivenNetworksChangeTheSetTheMostSpecificDeciding) {
    AddressGuard guard;
    guard.Allow(*ParseIpNetwork("127.0.0.0/8"));
    guard.Deny(*ParseIpNetwork("127.0.0.2"));
    guard.Allow(*ParseIpNetwork("10.0.0.0/8"));
    guard.Deny(*ParseIpNetwork("10.0.0.0/8")); // a later one over an earlier one of its size
    guard.Deny(*ParseIpNetwork("93.184.215.0/24"));
    guard.Allow(*ParseIpNetwork("::/0"));
    const auto allowed = [&](const char* text) {
        return guard.Check(*ParseIpAddress(text)).allowed;
    };
    EXPECT_TRUE(allowed("127.0.0.1"));
    EXPECT_TRUE(allowed("::ffff:127.0.0.1"));
    EXPECT_FALSE(allowed("127.0.0.2"));
    EXPECT_FALSE(allowed("::ffff:127.0.0.2"));
    EXPECT_FALSE(allowed("64:ff9b::7f00:2")); // NAT64 to a denied address
    EXPECT_TRUE(allowed("64:ff9b::7f00:1"));
    EXPECT_FALSE(allowed("10.0.0.1"));
    EXPECT_EQ(guard.Check(*ParseIpAddress("93.184.215.14")).why,
              "93.184.215.14 is denied (--deny 93.184.215.0/24)");
    // ::/0 given is less specific than the built-in ::1/128 and fd00::/7: those stay refused.
    EXPECT_FALSE(allowed("::1"));
    EXPECT_FALSE(allowed("fd00::1"));
    EXPECT_TRUE(allowed("4000::1"));
    // An allowed IPv6 range does not open the IPv4 addresses it carries.
    EXPECT_FALSE(allowed("::192.168.0.1"));
    // Teredo, once allowed, leads to its client's address, written inverted.
    guard.Allow(*ParseIpNetwork("2001::/32"));
    EXPECT_TRUE(allowed("2001:0:4136:e378:8000:63bf:f7f7:f7f7")); // 8.8.8.8
    EXPECT_EQ(guard.Check(*ParseIpAddress("2001:0:4136:e378:8000:63bf:3f57:fefe")).why,
              "2001:0:4136:e378:8000:63bf:3f57:fefe leads to 192.168.1.1, which is private");
}

} // namespace
} // namespace snapvane
