#pragma once

#include <set>
#include <string>

namespace snapvane {

// The base name of a page's files, from its address's host and path: "http://example.org/a/b.html"
// gives "example.org_a_b.html". Slashes at the ends of host and path together are dropped, every
// character outside A-Z a-z 0-9 . _ - becomes "_" (one for each character of a UTF-8 text), and
// the name is cut to 100 characters. An address without host or path gives "page".
std::string OutputNameFor(const std::string& address);

// The names given out in one run, each different: a name already given gets "-2", "-3" ... added,
// still within 100 characters.
class OutputNames {
public:
    std::string Claim(const std::string& address);

private:
    std::set<std::string> taken_;
};

inline constexpr std::size_t kMaxOutputName = 100;

} // namespace snapvane
