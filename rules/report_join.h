#pragma once

#include "rules/csv_report.h"

#include <string>
#include <vector>

namespace snapvane {

// One shard's report: a name to tell it by (its file's) and its text, CSV or JSON Lines.
struct ShardReport {
    std::string name;
    std::string text;
};

// The report of a whole list from the reports of its shards, or what keeps it from being whole.
struct JoinedReport {
    std::vector<ReportRow> rows; // one a line of the list, in its order; empty when problems
    std::vector<std::string> problems;
    // The problems as one text for standard error, each a line shown as text (EscapedText): the
    // first few, and how many more there are.
    std::string Summary(std::size_t shown = 20) const;
};

// Joins the shards' reports of a list. addresses are the list's lines, in order; each needs exactly
// one row in the reports, found by the address as a report shows it (AddressForShow): a line whose
// address is on several lines of the list takes the first of its rows not yet taken, in the order
// of the reports as given. Problems, each naming what it is about: a text that is not a report, a
// line with no row, a line whose address has more rows than lines, and a row whose address is on no
// line of the list.
JoinedReport JoinReports(const std::vector<std::string>& addresses,
                         const std::vector<ShardReport>& reports);

} // namespace snapvane
