#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace snapvane {

// The longest line of a list: no browser loads an address longer (one takes 2 MiB at most).
inline constexpr std::size_t kMaxListLine = std::size_t{4} << 20;

// The addresses of a list, one a line: blanks at either end of a line (and a carriage return) are
// dropped; empty lines and lines starting with # are skipped. A UTF-8 byte-order mark at the top is
// skipped too. Throws UsageError for a line longer than kMaxListLine, naming its number; a text
// that cannot be read sets the stream's badbit, the lines before kept.
std::vector<std::string> ReadAddressList(std::istream& in);

} // namespace snapvane
