/*
 * Turns a list of accepted statuses into ranges, checks a page's status against them and words the
 * error when it fails. The ranges keep the order and overlaps they were typed with, since one
 * match is enough.
 */
#include "rules/http_status.h"

#include <algorithm>
#include <charconv>

namespace snapvane {
namespace {

std::optional<int> Status(std::string_view text) {
    int status = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), status);
    // from_chars takes no blank or plus sign and stops at the first character that is no digit, so
    // "404x" is caught by its end falling short.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || status < 100 ||
        status > 599)
        return std::nullopt;
    return status;
}

} // namespace

std::optional<std::vector<StatusRange>> ParseStatusList(const std::string& text) {
    std::vector<StatusRange> list;
    std::string_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // Only the first dash splits: "400-450-499" leaves "450-499" as the last status, which
        // Status refuses.
        const std::size_t dash = item.find('-');
        const std::optional<int> first = Status(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : Status(item.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        list.push_back({*first, *last});
        if (comma == std::string_view::npos) return list;
        // After "404," this leaves an empty rest, and the next round refuses it as an empty item.
        rest.remove_prefix(comma + 1);
    }
}

bool FailsByStatus(int status, const std::vector<StatusRange>& accepted) {
    if (status < 400 || status > 599) return false;
    return std::none_of(accepted.begin(), accepted.end(), [status](const StatusRange& range) {
        return status >= range.first && status <= range.last;
    });
}

std::string StatusError(int status, const std::string& words) {
    return "HTTP " + std::to_string(status) + (words.empty() ? "" : " " + words);
}

} // namespace snapvane
