#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace snapvane {

inline constexpr std::size_t kMaxOutputName = 100;

// The base name of a page's files, from its address's host and path (as ParseAddress gives them):
// "http://example.org/a/b.html" gives "example.org_a_b.html". Slashes at the ends of host and path
// together are dropped, every character outside A-Z a-z 0-9 . _ - becomes "_" (one for each
// character of a UTF-8 text), and the name is cut to 100 characters. An address without host or
// path, or none that ParseAddress takes apart, gives "page".
std::string OutputNameFor(const std::string& address);

// Whether the name from host and path alone tells address apart from every address but those that
// differ from it in scheme (http or https) or port only: an http or https address (the scheme in
// lower case) without user, query or part, whose host and path hold only A-Z a-z 0-9 . - and
// slashes (none at the end but the root's), shorter than a name may be, and whose name does not
// end as a hashed name does ("-" and eight hexadecimal digits).
bool IsPlainAddress(const std::string& address);

// The 64-bit FNV-1a hash of text's bytes: what names and shards are made from, fixed for good.
std::uint64_t Fnv1a64(std::string_view text);

// Eight hexadecimal digits from text (Fnv1a64, folded to 32 bits).
std::string AddressHash(const std::string& address);

// The name of address's files, from the address alone: OutputNameFor(address) for a plain address;
// for any other, that name (cut to make room) followed by "-" and the AddressHash of the address
// with its password replaced by "***" (as the report shows it), so that "http://a/p?n=1" and
// "http://a/p?n=2" get names of their own wherever they stand in a list, and no name tells
// anything of a password. No plain address's name is any other address's.
std::string StableOutputName(const std::string& address);

// Addresses of one run that StableOutputName gives one name: those that differ in their scheme or
// port alone, or in their password alone (or, once in four billion, in a hash). The first of them
// in byte order keeps the name; the others are listed here, each with that first address, so that
// every run (and every shard, which holds them all) tells the same of them whatever the order of
// its list.
struct NameClash {
    std::size_t address; // the index in addresses of one that gets no files
    std::size_t owner;   // the index of the one that keeps the name
};
// names are the addresses' StableOutputName, each at its address's index.
std::vector<NameClash> NameClashes(const std::vector<std::string>& addresses,
                                   const std::vector<std::string>& names);

// Why a page's files are not written when its name is another address's, for its report row.
std::string NameClashText(const std::string& name, const std::string& owner);

} // namespace snapvane
