#include "rules/report_join.h"

#include "rules/escaped_text.h"
#include "rules/json_lines.h"
#include "rules/page_address.h"

#include <map>

namespace snapvane {
namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// "1 row", "2 rows".
std::string Count(std::size_t number, const std::string& thing) {
    return std::to_string(number) + " " + thing + (number == 1 ? "" : "s");
}

} // namespace

std::string JoinedReport::Summary(std::size_t shown) const {
    std::string text;
    for (std::size_t i = 0; i < problems.size() && i < shown; ++i)
        text += EscapedText(problems[i]) + "\n";
    if (problems.size() > shown)
        text += "... and " + std::to_string(problems.size() - shown) + " more\n";
    return text;
}

JoinedReport JoinReports(const std::vector<std::string>& addresses,
                         const std::vector<ShardReport>& reports) {
    JoinedReport joined;
    // By address as shown: its rows, each with the report it came from, in the reports' order.
    struct Found {
        ReportRow row;
        const ShardReport* report;
    };
    std::map<std::string, std::vector<Found>> rows_of;
    for (const ShardReport& report : reports) {
        std::optional<std::vector<ReportRow>> read = ReadAnyReport(report.text);
        if (!read) {
            joined.problems.push_back(Quoted(report.name) + " is not a report of snapvane --batch");
            continue;
        }
        for (ReportRow& row : *read) {
            const std::string url = row.url;
            rows_of[url].push_back({std::move(row), &report});
        }
    }
    std::map<std::string, std::vector<std::size_t>> lines_of;
    for (std::size_t line = 0; line < addresses.size(); ++line)
        lines_of[AddressForShow(addresses[line])].push_back(line);

    for (const auto& [url, rows] : rows_of) {
        if (!lines_of.contains(url)) {
            joined.problems.push_back(Quoted(rows.front().report->name) + " has a row for " +
                                      Quoted(url) + ", which is on no line of the list");
        }
    }
    std::map<std::string, std::size_t> taken;
    std::vector<ReportRow> ordered;
    ordered.reserve(addresses.size());
    for (std::size_t line = 0; line < addresses.size(); ++line) {
        const std::string url = AddressForShow(addresses[line]);
        const auto found = rows_of.find(url);
        const std::size_t rows = found == rows_of.end() ? 0 : found->second.size();
        const std::size_t lines = lines_of[url].size();
        const std::string where =
            "address " + std::to_string(line + 1) + " of the list, " + Quoted(url);
        if (rows == 0) {
            joined.problems.push_back(where + ": no report has a row for it");
            continue;
        }
        if (rows > lines) {
            // Said once, at its first line.
            if (lines_of[url].front() != line) continue;
            std::string names;
            for (const Found& row : found->second)
                names += (names.empty() ? "" : ", ") + Quoted(row.report->name);
            joined.problems.push_back(where + ": " + Count(rows, "row") + " (in " + names +
                                      ") for " + Count(lines, "line"));
            continue;
        }
        std::size_t& next = taken[url];
        if (next >= rows) {
            joined.problems.push_back(where + ": no row left for it (" + Count(rows, "row") +
                                      " for " + Count(lines, "line") + ")");
            continue;
        }
        ordered.push_back(found->second[next++].row);
    }
    if (joined.problems.empty()) joined.rows = std::move(ordered);
    return joined;
}

} // namespace snapvane
