#pragma once

#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// HTTP statuses from first to last, both included: 404 alone is {404, 404}.
struct StatusRange {
    int first = 0;
    int last = 0;
    bool operator==(const StatusRange&) const = default;
};

// A list of statuses and ranges as --accept-status takes it: "404,410", "400-599", "403,500-503".
// Nothing for anything else: an empty item, a status outside 100-599, a range from high to low,
// signs, blanks.
std::optional<std::vector<StatusRange>> ParseStatusList(const std::string& text);

// Whether a page whose main document answered with status failed: an error status (400-599) that
// accepted does not hold. 0 (no status: a file:, data: or about: page) is no failure.
bool FailsByStatus(int status, const std::vector<StatusRange>& accepted);

// The error of a page that failed by its status: "HTTP 404 Not Found", from the status and the
// words that go with it ("Not Found"; none: "HTTP 599").
std::string StatusError(int status, const std::string& words);

} // namespace snapvane
