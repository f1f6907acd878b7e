#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace snapvane {

// Holds page processes to a memory limit however their pages allocate: a thread of its own looks
// at each process's own memory (resident, not shared) and ends a process past the limit at once.
// A process is looked at again before it could have filled what it has left below the limit at
// the fastest a page fills memory, and every 5 ms at the most. The engine's own watch runs in the
// page's process, between its scripts, so a script that allocates in one long loop is never
// stopped by it.
class MemoryWatch {
public:
    explicit MemoryWatch(int limit_mb);
    ~MemoryWatch();
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    void Watch(pid_t process);
    void Forget(pid_t process);
    // Whether process was ended for its memory (then it is forgotten).
    bool Ended(pid_t process);

    // How often a process is looked at, at the most and at the least.
    static constexpr int kLookMs = 5;
    static constexpr int kSlowestLookMs = 200;
    // Faster than a page can fill memory (writing fresh pages costs the kernel time; one
    // allocating as fast as it can reached 0.8 GB/s here).
    static constexpr long long kFillBytesPerMs = 8LL << 20;

private:
    void Run();

    const long long limit_bytes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<pid_t, std::chrono::steady_clock::time_point> watched_; // and its next look; mutex_
    std::set<pid_t> ended_;                                          // of mutex_
    bool stopping_ = false;                                          // of mutex_
    std::thread thread_; // last: it starts when the rest is ready
};

} // namespace snapvane
