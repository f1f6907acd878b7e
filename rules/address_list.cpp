#include "rules/address_list.h"

namespace snapvane {

std::vector<std::string> ReadAddressList(std::istream& in) {
    std::vector<std::string> addresses;
    constexpr const char* kBlanks = " \t\r\f\v";
    bool first_line = true;
    for (std::string line; std::getline(in, line);) {
        // A byte-order mark, as some editors put at the top of a UTF-8 file, is no part of it.
        if (first_line && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first_line = false;
        const std::size_t first = line.find_first_not_of(kBlanks);
        if (first == std::string::npos || line[first] == '#') continue;
        const std::size_t last = line.find_last_not_of(kBlanks);
        addresses.push_back(line.substr(first, last - first + 1));
    }
    return addresses;
}

} // namespace snapvane
