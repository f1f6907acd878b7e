/*
 * Runs calls once from GLib's main loop, after a delay or when it is idle, and hands back an Alarm
 * that can disconnect them.
 */
#include "cli/main_loop_clock.h"

#include "browser/guarded.h"

#include <glibmm/main.h>

#include <algorithm>

namespace snapvane {
namespace {

Alarm AlarmOf(sigc::connection connection) {
    return Alarm([connection]() mutable { connection.disconnect(); });
}

} // namespace

Clock::TimePoint MainLoopClock::Now() const {
    return std::chrono::steady_clock::now();
}

// A negative delay counts as 0: the call still waits for the loop.
Alarm MainLoopClock::After(int ms, std::function<void()> call) {
    return AlarmOf(Glib::signal_timeout().connect(
        [call = std::move(call)] {
            Guarded(call);
            return false;
        },
        static_cast<unsigned>(std::max(ms, 0))));
}

Alarm MainLoopClock::Soon(std::function<void()> call) {
    return AlarmOf(Glib::signal_idle().connect([call = std::move(call)] {
        Guarded(call);
        // False removes the source after its one call.
        return false;
    }));
}

} // namespace snapvane
