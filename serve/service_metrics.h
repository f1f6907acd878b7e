#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace snapvane {

// What the service counts, and its text in Prometheus's exposition format (text/plain 0.0.4).
class ServiceMetrics {
public:
    // A request answered: its route ("thumbnail", "thumbnail.json", "healthz", "metrics",
    // "other"), its status and, for a thumbnail, how long it took.
    void Answered(const std::string& route, int status, double seconds);
    void CacheHit() { ++cache_hits_; }
    void CacheMiss() { ++cache_misses_; }
    // A request that joined a capture already under way for the same recipe.
    void Joined() { ++joined_; }
    void Captured(bool ok) { ++(ok ? captures_ok_ : captures_failed_); }

    struct Now {
        std::size_t in_work = 0; // pages in a pane or being made into files
        std::size_t queued = 0;  // pages waiting for their turn
        long long cache_bytes = 0;
        std::size_t cache_answers = 0;
    };
    std::string Text(const Now& now) const;

    // The upper bounds of the latency histogram's buckets, in seconds (then +Inf).
    static constexpr std::array<double, 12> kBuckets = {0.01, 0.05, 0.1, 0.25, 0.5, 1,
                                                        2.5,  5,    10,  20,   30,  60};

private:
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::array<std::uint64_t, kBuckets.size() + 1> latency_{}; // each bucket alone; the last +Inf
    double latency_sum_ = 0;
    std::uint64_t latency_count_ = 0;
    std::uint64_t cache_hits_ = 0, cache_misses_ = 0, joined_ = 0;
    std::uint64_t captures_ok_ = 0, captures_failed_ = 0;
};

} // namespace snapvane
