#pragma once

#include <istream>
#include <string>
#include <vector>

namespace snapvane {

// The addresses of a list, one a line: blanks at either end of a line (and a carriage return) are
// dropped; empty lines and lines starting with # are skipped. A UTF-8 byte-order mark at the top is
// skipped too.
std::vector<std::string> ReadAddressList(std::istream& in);

} // namespace snapvane
