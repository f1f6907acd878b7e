#pragma once

#include "rules/batch_options.h"

namespace snapvane {

// snapvane --batch: a thumbnail of each page, as BMP and JPEG files, and the CSV report. Returns
// the exit status: 0 when every page succeeded, 1 when some failed or the run could not start, 2
// for an unusable input file, output folder or report (with nothing written).
int RunBatch(const BatchOptions& options);

} // namespace snapvane
