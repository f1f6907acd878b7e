#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace snapvane {

// One line of a list of pages: an address, or a JSON object with the address under "url" and the
// page's own options under their long names ({"url": "https://a.example/", "pane": "1280x800"}).
struct ListedPage {
    std::size_t line = 0; // in its file, from 1
    std::string address;
    nlohmann::json options; // the object's other members; an empty object for an address alone
};

// The longest line of a list: no browser loads an address longer (one takes 2 MiB at most).
inline constexpr std::size_t kMaxListLine = std::size_t{4} << 20;

// The pages of a list, one a line. A line beginning with "{" is a JSON object (a list may mix
// them with addresses); any other line is an address, with the blanks at either end of it (and a
// carriage return) dropped. Empty lines and lines starting with # are skipped; so is a UTF-8
// byte-order mark at the top. In a list whose name ends in .jsonl every line that is not empty is
// an object. Throws UsageError, "line N: ...", for a line longer than kMaxListLine or one that is
// not an object with a text "url" and members that are texts, numbers, true or false, or lists of
// texts; a text that cannot be read sets the stream's badbit, the lines before kept.
std::vector<ListedPage> ReadPageList(std::istream& in, const std::string& name);

} // namespace snapvane
