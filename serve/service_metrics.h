#pragma once

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <cstddef>
#include <memory>
#include <string>

namespace snapvane {

// What the service counts, kept in prometheus-cpp's registry, and its text in Prometheus's
// exposition format (text/plain 0.0.4).
class ServiceMetrics {
public:
    ServiceMetrics();

    // A request answered: its route ("thumbnail", "thumbnail.json", "healthz", "metrics",
    // "other"), its status and, for a thumbnail, how long it took.
    void Answered(const std::string& route, int status, double seconds);
    void CacheHit() { cache_hits_.Increment(); }
    void CacheMiss() { cache_misses_.Increment(); }
    // A request that joined a capture already under way for the same recipe.
    void Joined() { joined_.Increment(); }
    void Captured(bool ok) { (ok ? captures_ok_ : captures_failed_).Increment(); }

    struct Now {
        std::size_t in_work = 0; // pages in a pane or being made into files
        std::size_t queued = 0;  // pages waiting for their turn
        long long cache_bytes = 0;
        std::size_t cache_answers = 0;
    };
    std::string Text(const Now& now);

private:
    std::shared_ptr<prometheus::Registry> registry_ = std::make_shared<prometheus::Registry>();
    prometheus::Family<prometheus::Counter>& requests_;
    prometheus::Histogram& latency_;
    prometheus::Gauge &in_work_, &queued_, &cache_bytes_, &cache_answers_;
    prometheus::Counter &captures_ok_, &captures_failed_, &joined_, &cache_hits_, &cache_misses_;
};

} // namespace snapvane
