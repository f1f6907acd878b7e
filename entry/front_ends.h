#pragma once

#include "cli/batch_start.h"
#include "rules/batch_options.h"
#include "rules/serve_options.h"

#include <string>

namespace snapvane {

// The front ends over the toolkit and the engine (the window, the batch, the service): a module of
// their own, which the program loads only once it knows it needs one. So --help, --version and
// --join start at once, and the batch's X server comes up while the toolkit and the engine are
// linked.
struct FrontEnds {
    // RunBatch (cli/batch_command.h).
    int (*batch)(const BatchOptions& options, const BatchStart& start);
    // The main window; with an address, the address box holds it and it loads as if Enter had
    // been pressed in the box. Returns the exit status.
    int (*window)(const std::string& address);
    // RunServe (serve/serve_command.h).
    int (*serve)(const ServeOptions& options, const BatchStart& start);
};

// Loads the module from beside the program (the build folder) or from the folder it is installed
// in (../lib/snapvane from the program's). Throws std::runtime_error when it cannot be loaded.
const FrontEnds& LoadFrontEnds();

} // namespace snapvane

// The module's one entry.
extern "C" const snapvane::FrontEnds* snapvane_front_ends();
