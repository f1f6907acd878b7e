#pragma once

namespace snapvane {

// SIGINT, SIGTERM and SIGHUP ask the batch to stop instead of ending it at once: while the object
// lives, such a signal is only noted, and a byte is written to a pipe that a main loop can watch.
// The handlers before it are put back when it goes.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first of the signals that came, or 0.
    int Received() const;
    // Readable once a signal came.
    int WakeFd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

} // namespace snapvane
