#pragma once

#include <string>
#include <unordered_map>

namespace snapvane {

// The base name of a page's files, from its address's host and path: "http://example.org/a/b.html"
// gives "example.org_a_b.html". Slashes at the ends of host and path together are dropped, every
// character outside A-Z a-z 0-9 . _ - becomes "_" (one for each character of a UTF-8 text), and
// the name is cut to 100 characters. An address without host or path gives "page".
std::string OutputNameFor(const std::string& address);

// Whether the name from host and path alone tells address apart from every address but those that
// differ from it in scheme (http or https) or port only: an http or https address without user,
// query or part, whose host and path hold only A-Z a-z 0-9 . - and slashes (none at the end but
// the root's), shorter than a name may be.
bool IsPlainAddress(const std::string& address);

// Eight hexadecimal digits from text (FNV-1a of its bytes, folded to 32 bits).
std::string AddressHash(const std::string& address);

// The name of address's files, from the address alone: OutputNameFor(address) for a plain address;
// for any other, that name (cut to make room) followed by "-" and the AddressHash of the address
// with its password replaced by "***" (as the report shows it), so that "http://a/p?n=1" and
// "http://a/p?n=2" get names of their own wherever they stand in a list, and no name tells
// anything of a password.
std::string StableOutputName(const std::string& address);

// The names given out in one run: each address gets StableOutputName, the same each time it is
// claimed. Only when two plain addresses of one run differ in scheme or port alone does the later
// one get its hash too; when two addresses differ in their password alone, the later one gets
// "-2" (or the next number free) after the hash.
class OutputNames {
public:
    std::string Claim(const std::string& address);

private:
    std::unordered_map<std::string, std::string> owners_; // name -> the address it was given to
};

inline constexpr std::size_t kMaxOutputName = 100;

// What decides an address's shard: the addresses that may be given one file name share it. For a
// plain address (IsPlainAddress) that is its name, so that addresses differing in scheme or port
// alone share a shard, where the run tells their names apart; for any other address, the address
// with its user and password, if any, left out.
std::string ShardKey(const std::string& address);

// The shard, 1 to count (count 1 or more), that address falls in when a list is split into count
// shards, from the address alone: the 64-bit FNV-1a hash of ShardKey(address)'s bytes, mixed by
// MurmurHash3's 64-bit finalizer (fmix64) into h, gives shard 1 + floor(h * count / 2^64). Fixed
// for good: machines, versions and the order of a list never change it.
int ShardOfAddress(const std::string& address, int count);

} // namespace snapvane
