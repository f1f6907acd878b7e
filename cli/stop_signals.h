#pragma once

#include <signal.h>

#include <thread>

namespace snapvane {

// SIGINT, SIGTERM and SIGHUP ask the batch to stop instead of ending it at once: while the object
// lives, such a signal is only noted, and a byte is written to a pipe that a main loop can watch.
// The thread that makes it, and every thread and process it starts meanwhile, hold the signals
// back; a thread of the object's own takes them. So the engine's processes are born deaf to them:
// a Ctrl+C at the terminal, which reaches the whole process group, is this program's alone, and it
// ends those processes itself (one killed as it starts would take the engine, and the program with
// it). The handlers and the mask before it are put back when it goes.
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
    int quit_[2] = {-1, -1};
    sigset_t before_{};
    std::thread taker_;
};

} // namespace snapvane
