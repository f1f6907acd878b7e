#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snapvane {

// An IP address of either family. An IPv4 address is kept as its IPv4-mapped IPv6 form
// (::ffff:a.b.c.d), so that both families share one set of networks.
struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};
    bool v4 = false;
    bool operator==(const IpAddress&) const = default;
};

// The address written in its usual numeric form ("192.0.2.1", "2001:db8::1", "::ffff:10.0.0.1"),
// nothing else: no names, no octal or hexadecimal parts, no short forms ("127.1"), no zone. A
// zone ("fe80::1%eth0") is left out of what is compared and parsed without it.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
// "192.0.2.1", "2001:db8::1".
std::string IpAddressText(const IpAddress& address);

// A network: the addresses that share the first prefix bits of base, counted in the address's own
// family (0..32 for IPv4, 0..128 for IPv6).
struct IpNetwork {
    IpAddress base;
    int prefix = 0;
    bool Contains(const IpAddress& address) const;
    bool operator==(const IpNetwork&) const = default;
};

// "10.0.0.0/8", "fd00::/8", or an address alone for its one address ("127.0.0.2" is
// 127.0.0.2/32). Bits past the prefix must be zero ("10.0.0.1/8" is refused as a typo).
std::optional<IpNetwork> ParseIpNetwork(std::string_view text);
// "10.0.0.0/8".
std::string IpNetworkText(const IpNetwork& network);

// Which addresses the pages of a service may connect to. By default only addresses that are
// reachable on the public internet: loopback, private, shared (carrier-grade NAT), link-local,
// unique-local, site-local, multicast, unspecified, broadcast, documentation, benchmarking and
// every other reserved range of IANA's special-purpose registries are refused, as is all of IPv6
// outside global unicast (2000::/3). An IPv6 address that carries an IPv4 one (IPv4-mapped,
// IPv4-compatible, NAT64 64:ff9b::/96, 6to4 2002::/16, Teredo's client) is refused when the IPv4
// address it leads to is.
//
// Networks allowed or denied on top (--allow, --deny) change that: the most specific network that
// holds an address decides, a network given over a built-in one of the same size, and a later one
// over an earlier one. So "--allow 127.0.0.0/8 --deny 127.0.0.2" allows every loopback address
// but 127.0.0.2.
class AddressGuard {
public:
    AddressGuard();

    void Allow(const IpNetwork& network);
    void Deny(const IpNetwork& network);

    struct Verdict {
        bool allowed = false;
        // Why not, for a refusal: "127.0.0.2 is loopback", "10.1.2.3 is private",
        // "2002:a01:203:: leads to 10.1.2.3, which is private", "192.0.2.7 is denied by --deny
        // 192.0.2.0/24".
        std::string why;
    };
    Verdict Check(const IpAddress& address) const;

private:
    struct Rule {
        IpNetwork network;
        bool allow = false;
        // For a built-in rule: what its addresses are ("loopback"); empty for one given.
        const char* kind = nullptr;
        int order = 0; // given rules: their place, after every built-in one
    };
    const Rule* Deciding(const IpAddress& address) const;
    Verdict CheckOne(const IpAddress& address) const;

    std::vector<Rule> rules_;
    int given_ = 0;
};

} // namespace snapvane
