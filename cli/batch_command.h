#pragma once

#include "rules/batch_options.h"

namespace snapvane {

struct BatchStart;

// The exit status of a run whose report file could not be written at its end.
inline constexpr int kReportNotWritten = 3;

// snapvane --batch, once started (StartBatch): a thumbnail of each page, as BMP and JPEG files,
// and the CSV report. Returns the exit status: 0 when every page succeeded, 1 when some failed or
// the run could not start, 2 for an unusable output folder or report (with nothing written),
// kReportNotWritten, and 128 + the signal's number when SIGINT, SIGTERM or SIGHUP stopped it (the
// pages already drawn are written and reported first).
int RunBatch(const BatchOptions& options, const BatchStart& start);

} // namespace snapvane
