#pragma once

#include "rules/command_line.h"

namespace snapvane {

// The exit status of a join whose reports do not give every line of the list exactly one row.
inline constexpr int kReportsDoNotCoverTheList = 4;

// snapvane --join: the report of a whole list from its shards' reports (CSV or JSON Lines, mixed as
// they come), in the list's order, written atomically to options.report (or standard output), with
// options.jsonl as JSON Lines too, and with options.html its contact sheet. Returns the exit
// status: 0 when every row says ok, 1 when some say failed, 2 when a list or a report cannot be
// read, kReportsDoNotCoverTheList (with the lines at fault on standard error and nothing written),
// and 3 when the joined report, the JSON Lines or the sheet cannot be written.
int RunJoin(const JoinOptions& options);

} // namespace snapvane
