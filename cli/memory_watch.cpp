#include "cli/memory_watch.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace snapvane {
namespace {

// What process holds of its own (resident, less what it shares with others: its files and shared
// memory), in bytes; -1 when it is gone.
long long OwnMemory(pid_t process) {
    const std::string path = "/proc/" + std::to_string(process) + "/statm";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return -1;
    long long size = 0, resident = 0, shared = 0;
    const bool read = std::fscanf(file, "%lld %lld %lld", &size, &resident, &shared) == 3;
    std::fclose(file);
    return read ? (resident - shared) * sysconf(_SC_PAGESIZE) : -1;
}

// Whether process is still one this program started: a number is given again once its process
// has ended and been waited for.
bool IsOurs(pid_t process) {
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // "PID (NAME) STATE PPID ...": the name may hold anything but ends at the last ")".
    const std::string stat = read ? line : "";
    const std::size_t close = stat.rfind(')');
    int parent = 0;
    return close != std::string::npos &&
           std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1 && parent == getpid();
}

} // namespace

MemoryWatch::MemoryWatch(int limit_mb)
    : limit_bytes_(static_cast<long long>(limit_mb) << 20), thread_([this] { Run(); }) {}

MemoryWatch::~MemoryWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void MemoryWatch::Watch(pid_t process) {
    {
        std::lock_guard lock(mutex_);
        watched_[process] = std::chrono::steady_clock::now();
        ended_.erase(process);
    }
    wake_.notify_one();
}

void MemoryWatch::Forget(pid_t process) {
    std::lock_guard lock(mutex_);
    watched_.erase(process);
    ended_.erase(process);
}

bool MemoryWatch::Ended(pid_t process) {
    std::lock_guard lock(mutex_);
    return ended_.erase(process) > 0;
}

void MemoryWatch::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (watched_.empty()) {
            wake_.wait(lock, [this] { return stopping_ || !watched_.empty(); });
            continue;
        }
        const Clock::time_point now = Clock::now();
        std::vector<pid_t> due;
        for (const auto& [process, next] : watched_)
            if (next <= now) due.push_back(process);
        lock.unlock();
        std::vector<std::pair<pid_t, long long>> looked;
        for (const pid_t process : due)
            looked.emplace_back(process, OwnMemory(process));
        lock.lock();
        for (const auto& [process, bytes] : looked) {
            const auto found = watched_.find(process);
            if (found == watched_.end()) continue; // forgotten meanwhile
            if (bytes > limit_bytes_ && IsOurs(process)) {
                // Marked before it ends: the engine tells of the end only after.
                watched_.erase(found);
                ended_.insert(process);
                ::kill(process, SIGKILL);
                continue;
            }
            const long long left_ms = (limit_bytes_ - std::max(bytes, 0LL)) / kFillBytesPerMs;
            found->second = now + std::chrono::milliseconds(
                                      std::clamp<long long>(left_ms, kLookMs, kSlowestLookMs));
        }
        Clock::time_point next = Clock::time_point::max();
        for (const auto& [process, at] : watched_)
            next = std::min(next, at);
        if (next != Clock::time_point::max())
            wake_.wait_until(lock, next); // or sooner, when a process is given
    }
}

} // namespace snapvane
