#pragma once

#include <string>
#include <sys/types.h>

namespace snapvane {

// The program's own X server, for a machine without a display: Xvfb on a free display number that
// the server picks itself, reachable only with a cookie of this run. It ends when the object goes,
// when the program crashes, and when the program dies without cleaning up. The cookie lies in a
// folder of this run's, which the next run removes if this one could not: a lock on a file in it
// tells a living run's folder from one left over.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server in the background and returns at once. Throws std::runtime_error when it
    // cannot even be started.
    void Start();
    // Waits until the server accepts clients, then points this process (and the processes it
    // starts) at it: DISPLAY, XAUTHORITY. Throws std::runtime_error when the server did not come
    // up within timeout_ms.
    void WaitUntilReady(int timeout_ms = 15000);
    bool Started() const { return pid_ > 0; }
    void Stop();

private:
    pid_t pid_ = -1;
    int ready_fd_ = -1;
    std::string folder_;
    std::string lock_path_;
    int lock_fd_ = -1; // locked while the run lives
    std::string authority_;
};

} // namespace snapvane
