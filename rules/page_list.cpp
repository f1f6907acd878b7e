#include "rules/page_list.h"

#include "rules/usage_error.h"

#include <ios>
#include <optional>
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

// A member's value as a page's option may take it.
bool Acceptable(const nlohmann::json& value) {
    if (value.is_string() || value.is_number() || value.is_boolean()) return true;
    if (!value.is_array()) return false;
    for (const nlohmann::json& item : value)
        if (!item.is_string()) return false;
    return true;
}

// nlohmann's message without its "[json.exception.parse_error.101] parse error at line 1, " in
// front, and without the text it last read, which may be a secret ("...; last read: '\"Bearer").
std::string Reason(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (const std::size_t end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
    if (text.starts_with("parse error at line 1, ")) text.erase(0, 23);
    if (const std::size_t read = text.find("; last read: "); read != std::string::npos) {
        const std::size_t expected = text.find("; expected ", read);
        text.erase(read, expected == std::string::npos ? std::string::npos : expected - read);
    }
    return text;
}

// One line of a list, numbered number: its page, or nothing for a line without one.
std::optional<ListedPage> ReadLine(std::string& line, std::size_t number, bool json_lines) {
    constexpr std::string_view kBlanks = " \t\r\f\v";
    // A byte-order mark, as some editors put at the top of a UTF-8 file, is no part of it.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    const auto bad = [&](const std::string& what) {
        throw UsageError("line " + std::to_string(number) + ": " + what);
    };
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = line.find_last_not_of(kBlanks);
    ListedPage page;
    page.line = number;
    page.options = nlohmann::json::object();
    if (line[first] != '{') {
        if (json_lines) bad("expected a JSON object, {\"url\": ...}");
        if (line[first] == '#') return std::nullopt;
        page.address = line.substr(first, last - first + 1);
        return page;
    }
    nlohmann::json object;
    try {
        // Nothing is nested deeper than a list of texts in an object: deeper is refused as it is
        // read, not held.
        object = nlohmann::json::parse(
            line, [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                if (depth > 2)
                    bad("expected an object whose values are texts, numbers, true, false or "
                        "lists of texts");
                return true;
            });
    } catch (const nlohmann::json::exception& error) {
        bad("not a JSON object: " + Reason(error));
    }
    const auto url = object.find("url");
    if (url == object.end() || !url->is_string() || url->get_ref<const std::string&>().empty())
        bad("expected the page's address as a text under \"url\"");
    page.address = url->get<std::string>();
    object.erase("url");
    for (const auto& [key, value] : object.items())
        if (!Acceptable(value))
            bad("\"" + key + "\": expected a text, a number, true, false or a list of texts");
    page.options = std::move(object);
    return page;
}

} // namespace

std::vector<ListedPage> ReadPageList(std::istream& in, const std::string& name) {
    std::vector<ListedPage> pages;
    std::streambuf* text = in.rdbuf();
    if (!text) return pages;
    const bool json_lines = name.ends_with(".jsonl");
    std::string line;
    try {
        // A line is read up to its bound, so that a file without line ends (a device such as
        // /dev/zero) ends the reading rather than fill the memory.
        for (std::size_t number = 1; NextLine(*text, line, number); ++number)
            if (std::optional<ListedPage> page = ReadLine(line, number, json_lines))
                pages.push_back(std::move(*page));
    } catch (const std::ios_base::failure&) {
        // The file could not be read (a folder, an input error): the stream says so.
        in.setstate(std::ios::badbit);
    }
    return pages;
}

} // namespace snapvane
