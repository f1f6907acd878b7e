#pragma once

#include "cli/batch_start.h"

#include <sigc++/connection.h>

namespace snapvane {

// The toolkit on the display (the private one when it was started), set up for panes nobody sees:
// no accessibility bus, no session bus started for the run, no compositing, no OpenGL in this
// process but what dark pages need (KeepGraphicsDriversOutOfThisProcess). Throws
// std::runtime_error when the display cannot be opened.
void StartToolkit(const BatchStart& start, bool dark_pages);

// An error that escaped a handler and belongs to no page (each pane fails its own page with its
// errors): said on standard error, and the run goes on. Without it, glibmm's own handler would end
// the whole run.
class StrayErrors {
public:
    StrayErrors();
    ~StrayErrors();
    StrayErrors(const StrayErrors&) = delete;
    StrayErrors& operator=(const StrayErrors&) = delete;
    int Count() const { return count_; }

private:
    void Report();
    sigc::connection handler_;
    int count_ = 0;
};

} // namespace snapvane
