#include "rules/address_list.h"

#include "rules/batch_options.h"

#include <ios>
#include <string_view>

namespace snapvane {
namespace {

// The next line of text, without its line end, read up to the bound; false at the end of the text.
bool NextLine(std::streambuf& text, std::string& line, std::size_t number) {
    line.clear();
    for (int c = text.sbumpc(); c != std::char_traits<char>::eof(); c = text.sbumpc()) {
        if (c == '\n') return true;
        if (line.size() == kMaxListLine)
            throw UsageError("line " + std::to_string(number) + " is longer than " +
                             std::to_string(kMaxListLine >> 20) + " MiB, which no address is");
        line += static_cast<char>(c);
    }
    return !line.empty();
}

} // namespace

std::vector<std::string> ReadAddressList(std::istream& in) {
    std::vector<std::string> addresses;
    constexpr std::string_view kBlanks = " \t\r\f\v";
    std::streambuf* text = in.rdbuf();
    if (!text) return addresses;
    std::string line;
    try {
        // A line is read up to its bound, so that a file without line ends (a device such as
        // /dev/zero) ends the reading rather than fill the memory.
        for (std::size_t number = 1; NextLine(*text, line, number); ++number) {
            // A byte-order mark, as some editors put at the top of a UTF-8 file, is no part of it.
            if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
            const std::size_t first = line.find_first_not_of(kBlanks);
            if (first == std::string::npos || line[first] == '#') continue;
            const std::size_t last = line.find_last_not_of(kBlanks);
            addresses.push_back(line.substr(first, last - first + 1));
        }
    } catch (const std::ios_base::failure&) {
        // The file could not be read (a folder, an input error): the stream says so.
        in.setstate(std::ios::badbit);
    }
    return addresses;
}

} // namespace snapvane
