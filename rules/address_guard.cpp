/*
 * Judges whether an address may be connected to by finding the narrowest network that holds it.
 * Text is parsed into a 16-byte form shared by both families, and matching works on that form. The
 * constructor loads the built-in table into rules_, and Allow and Deny append to it with a rising
 * order number that settles ties. Check first judges the address itself, then the IPv4 addresses
 * CarriedV4 finds inside it, and the first refusal wins.
 */
#include "rules/address_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace snapvane {
namespace {

// Bytes 0 to 11 of a stored IPv4 address; its own four follow at 12 to 15.
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Expects four readable bytes in network order.
IpAddress FromV4(const std::uint8_t* four) {
    IpAddress address;
    std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), address.bytes.begin());
    std::copy(four, four + 4, address.bytes.begin() + 12);
    address.v4 = true;
    return address;
}

// head may have at most 16 bytes, since as many are read from the address.
bool StartsWith(const IpAddress& address, std::initializer_list<std::uint8_t> head) {
    return std::equal(head.begin(), head.end(), address.bytes.begin());
}

// The IPv4 addresses an IPv6 address leads to: IPv4-compatible (::a.b.c.d), NAT64
// (64:ff9b::a.b.c.d), 6to4 (2002:AABB:CCDD::) and Teredo (2001:0:SERVER:...:~CLIENT).
std::vector<IpAddress> CarriedV4(const IpAddress& address) {
    // An IPv4-mapped address has v4 set too, so CheckOne already judges it as IPv4.
    if (address.v4) return {};
    const std::uint8_t* b = address.bytes.data();
    std::vector<IpAddress> carried;
    const bool compatible = std::all_of(b, b + 12, [](std::uint8_t x) { return x == 0; });
    if (compatible && (b[12] | b[13] | b[14]) != 0) carried.push_back(FromV4(b + 12));
    if (StartsWith(address, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}))
        carried.push_back(FromV4(b + 12));
    // In 2002:a01:203:: bytes 2 to 5 are 0a 01 02 03, which is 10.1.2.3.
    if (StartsWith(address, {0x20, 0x02})) carried.push_back(FromV4(b + 2));
    // Both the server and the client must be allowed. The client is stored with its bits inverted:
    // f5fe:fdfc is 10.1.2.3.
    if (StartsWith(address, {0x20, 0x01, 0x00, 0x00})) {
        carried.push_back(FromV4(b + 4));
        const std::uint8_t client[4] = {
            static_cast<std::uint8_t>(~b[12]), static_cast<std::uint8_t>(~b[13]),
            static_cast<std::uint8_t>(~b[14]), static_cast<std::uint8_t>(~b[15])};
        carried.push_back(FromV4(client));
    }
    return carried;
}

// The prefix on the scale of the 128 bits an address is kept in.
int StoredPrefix(const IpNetwork& network) {
    return network.base.v4 ? network.prefix + 96 : network.prefix;
}

// The text must parse, as the result is used without a check: for the constants of kBuiltIn.
IpNetwork Network(const char* text) {
    return *ParseIpNetwork(text);
}

// The order of the table is free among networks of different sizes, since Deciding compares
// lengths.
struct BuiltIn {
    const char* network;
    bool allow;
    // Worded to follow "is" in a refusal.
    const char* kind;
};

// IANA's IPv4 and IPv6 special-purpose address registries, and the public rest.
constexpr BuiltIn kBuiltIn[] = {
    {"0.0.0.0/0", true, "public"},
    {"0.0.0.0/8", false, "unspecified"},
    {"10.0.0.0/8", false, "private"},
    {"100.64.0.0/10", false, "shared (carrier-grade NAT)"},
    {"127.0.0.0/8", false, "loopback"},
    {"169.254.0.0/16", false, "link-local"},
    {"172.16.0.0/12", false, "private"},
    {"192.0.0.0/24", false, "reserved"},
    {"192.0.2.0/24", false, "reserved for documentation"},
    {"192.88.99.0/24", false, "reserved"},
    {"192.168.0.0/16", false, "private"},
    {"198.18.0.0/15", false, "reserved for benchmarking"},
    {"198.51.100.0/24", false, "reserved for documentation"},
    {"203.0.113.0/24", false, "reserved for documentation"},
    {"224.0.0.0/4", false, "multicast"},
    {"240.0.0.0/4", false, "reserved"},
    {"255.255.255.255/32", false, "broadcast"},
    {"::/0", false, "reserved"},
    {"::/128", false, "unspecified"},
    {"::1/128", false, "loopback"},
    {"2000::/3", true, "public"},
    {"64:ff9b::/96", true, "NAT64"},
    {"2001::/23", false, "reserved"},
    {"2001:db8::/32", false, "reserved for documentation"},
    {"2002::/16", true, "6to4"},
    {"3fff::/20", false, "reserved for documentation"},
    {"fc00::/7", false, "unique-local"},
    {"fe80::/10", false, "link-local"},
    {"fec0::/10", false, "site-local"},
    {"ff00::/8", false, "multicast"},
};

} // namespace

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string plain(text.substr(0, text.find('%')));
    IpAddress address;
    std::uint8_t four[4];
    if (plain.find(':') == std::string::npos) {
        if (inet_pton(AF_INET, plain.c_str(), four) != 1) return std::nullopt;
        return FromV4(four);
    }
    if (inet_pton(AF_INET6, plain.c_str(), address.bytes.data()) != 1) return std::nullopt;
    address.v4 = StartsWith(address, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff});
    return address;
}

std::string IpAddressText(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.v4)
        inet_ntop(AF_INET, address.bytes.data() + 12, text, sizeof text);
    else
        inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
    return text;
}

bool IpNetwork::Contains(const IpAddress& address) const {
    // Without this, ::/0 would hold IPv4 addresses too, by their stored form.
    if (address.v4 != base.v4) return false;
    const int bits = StoredPrefix(*this);
    for (int i = 0; i < 16; ++i) {
        const int in_byte = std::min(8, std::max(0, bits - 8 * i));
        if (in_byte == 0) break;
        // Keeps the high bits: 4 gives 0xf0, 8 gives 0xff.
        const std::uint8_t mask = static_cast<std::uint8_t>(0xff00 >> in_byte);
        if ((address.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
    }
    return true;
}

std::optional<IpNetwork> ParseIpNetwork(std::string_view text) {
    const std::size_t slash = text.find('/');
    // ParseIpAddress would drop the zone silently, so it is refused here.
    if (text.find('%') != std::string_view::npos) return std::nullopt;
    const std::optional<IpAddress> base = ParseIpAddress(text.substr(0, slash));
    if (!base) return std::nullopt;
    const int family_bits = base->v4 ? 32 : 128;
    IpNetwork network{*base, family_bits};
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        // At most three digits, so the number fits and the result needs no check.
        std::from_chars(digits.data(), digits.data() + digits.size(), network.prefix);
        if (network.prefix > family_bits) return std::nullopt;
    }
    // No bits set past the prefix: the network must be written as its first address.
    for (int bit = StoredPrefix(network); bit < 128; ++bit)
        if (network.base.bytes[bit / 8] & (0x80 >> (bit % 8))) return std::nullopt;
    return network;
}

std::string IpNetworkText(const IpNetwork& network) {
    return IpAddressText(network.base) + "/" + std::to_string(network.prefix);
}

AddressGuard::AddressGuard() {
    for (const BuiltIn& rule : kBuiltIn)
        rules_.push_back({Network(rule.network), rule.allow, rule.kind, 0});
}

void AddressGuard::Allow(const IpNetwork& network) {
    // Counts from 1, above the 0 of the built-in rules; the null kind marks a rule as given.
    rules_.push_back({network, true, nullptr, ++given_});
}

void AddressGuard::Deny(const IpNetwork& network) {
    rules_.push_back({network, false, nullptr, ++given_});
}

// The pointer leads into rules_ and holds only until the next Allow or Deny.
const AddressGuard::Rule* AddressGuard::Deciding(const IpAddress& address) const {
    const Rule* deciding = nullptr;
    for (const Rule& rule : rules_) {
        if (!rule.network.Contains(address)) continue;
        if (!deciding) {
            deciding = &rule;
            continue;
        }
        const int length = StoredPrefix(rule.network), best = StoredPrefix(deciding->network);
        if (length > best || (length == best && rule.order >= deciding->order)) deciding = &rule;
    }
    return deciding;
}

AddressGuard::Verdict AddressGuard::CheckOne(const IpAddress& address) const {
    const Rule* rule = Deciding(address);
    if (!rule) return {false, IpAddressText(address) + " is reserved"};
    if (rule->allow) return {true, {}};
    if (rule->kind) return {false, IpAddressText(address) + " is " + rule->kind};
    return {false,
            IpAddressText(address) + " is denied (--deny " + IpNetworkText(rule->network) + ")"};
}

AddressGuard::Verdict AddressGuard::Check(const IpAddress& address) const {
    Verdict verdict = CheckOne(address);
    if (!verdict.allowed) return verdict;
    // Allowing the outer network is not enough: each address inside is judged by its own rules.
    for (const IpAddress& carried : CarriedV4(address)) {
        const Verdict inner = CheckOne(carried);
        if (inner.allowed) continue;
        // Cutting by this length relies on CheckOne starting each refusal with the address's text.
        const std::string carried_text = IpAddressText(carried);
        // "10.1.2.3 is private" becomes "2002:a01:203:: leads to 10.1.2.3, which is private".
        return {false, IpAddressText(address) + " leads to " + carried_text + ", which" +
                           inner.why.substr(carried_text.size())};
    }
    return verdict;
}

} // namespace snapvane
