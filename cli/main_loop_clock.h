#pragma once

#include "page/clock.h"

namespace snapvane {

// The clock of the main loop (GLib's): its calls are made by the loop, each guarded (an error
// escaping one goes to the program's error report).
class MainLoopClock : public Clock {
public:
    TimePoint Now() const override;
    Alarm After(int ms, std::function<void()> call) override;
    Alarm Soon(std::function<void()> call) override;
};

} // namespace snapvane
