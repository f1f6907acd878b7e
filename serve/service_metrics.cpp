#include "serve/service_metrics.h"

#include <charconv>

namespace snapvane {
namespace {

std::string Number(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

void Family(std::string& text, const char* name, const char* type, const char* help) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

} // namespace

void ServiceMetrics::Answered(const std::string& route, int status, double seconds) {
    ++requests_[{route, status}];
    if (route != "thumbnail" && route != "thumbnail.json") return;
    std::size_t bucket = 0;
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket])
        ++bucket;
    ++latency_[bucket];
    latency_sum_ += seconds;
    ++latency_count_;
}

std::string ServiceMetrics::Text(const Now& now) const {
    std::string text;
    Family(text, "snapvane_requests_total", "counter", "Requests answered, by route and status.");
    for (const auto& [labels, count] : requests_)
        text += "snapvane_requests_total{route=\"" + labels.first + "\",code=\"" +
                std::to_string(labels.second) + "\"} " + std::to_string(count) + "\n";
    Family(text, "snapvane_request_duration_seconds", "histogram",
           "Time from a thumbnail request to its answer.");
    std::uint64_t below = 0;
    for (std::size_t i = 0; i <= kBuckets.size(); ++i) {
        below += latency_[i];
        text += "snapvane_request_duration_seconds_bucket{le=\"" +
                (i < kBuckets.size() ? Number(kBuckets[i]) : std::string("+Inf")) + "\"} " +
                std::to_string(below) + "\n";
    }
    text += "snapvane_request_duration_seconds_sum " + Number(latency_sum_) + "\n";
    text += "snapvane_request_duration_seconds_count " + std::to_string(latency_count_) + "\n";
    Family(text, "snapvane_pages_in_work", "gauge",
           "Pages being loaded, waited for, drawn or made into files.");
    text += "snapvane_pages_in_work " + std::to_string(now.in_work) + "\n";
    Family(text, "snapvane_pages_queued", "gauge", "Pages waiting for their turn.");
    text += "snapvane_pages_queued " + std::to_string(now.queued) + "\n";
    Family(text, "snapvane_captures_total", "counter", "Pages taken, by outcome.");
    text += "snapvane_captures_total{outcome=\"ok\"} " + std::to_string(captures_ok_) + "\n";
    text +=
        "snapvane_captures_total{outcome=\"failed\"} " + std::to_string(captures_failed_) + "\n";
    Family(text, "snapvane_shared_captures_total", "counter",
           "Requests answered by a capture already under way for the same recipe.");
    text += "snapvane_shared_captures_total " + std::to_string(joined_) + "\n";
    Family(text, "snapvane_cache_hits_total", "counter", "Requests answered from the cache.");
    text += "snapvane_cache_hits_total " + std::to_string(cache_hits_) + "\n";
    Family(text, "snapvane_cache_misses_total", "counter", "Requests the cache had no answer for.");
    text += "snapvane_cache_misses_total " + std::to_string(cache_misses_) + "\n";
    Family(text, "snapvane_cache_bytes", "gauge", "Bytes the cache holds.");
    text += "snapvane_cache_bytes " + std::to_string(now.cache_bytes) + "\n";
    Family(text, "snapvane_cache_answers", "gauge", "Answers the cache holds.");
    text += "snapvane_cache_answers " + std::to_string(now.cache_answers) + "\n";
    return text;
}

} // namespace snapvane
