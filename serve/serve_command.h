#pragma once

#include "cli/batch_start.h"
#include "rules/serve_options.h"

namespace snapvane {

// snapvane --serve, once started (StartHeadless): thumbnails on demand over HTTP
// (ThumbnailService) until SIGTERM, SIGINT or SIGHUP, which stop it in good order. Returns the exit
// status: 0 once stopped so, 1 when it cannot start (the toolkit, the guard or the listening) or
// its X server went away, 2 for a key file or cache folder it cannot use.
int RunServe(const ServeOptions& options, const BatchStart& start);

} // namespace snapvane
