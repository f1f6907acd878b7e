/*
 * Registers the service's metrics in one registry and writes them out as text. Counters and the
 * histogram move as things happen, while the gauges are only set when the text is asked for, from
 * figures the caller gathers. The members are references to metrics the registry owns, so the
 * registry must outlive them.
 */
#include "serve/service_metrics.h"

#include <prometheus/text_serializer.h>

namespace snapvane {
namespace {

// Add({}) makes the family's single series, without labels; the reference stays good as long as
// the registry does.
prometheus::Gauge& NewGauge(prometheus::Registry& registry, const char* name, const char* help) {
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry).Add({});
}

prometheus::Counter& NewCounter(prometheus::Registry& registry, const char* name,
                                const char* help) {
    return prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add({});
}

} // namespace

// registry_ is declared first and so is built before the members that register with it. The two
// capture counters register the same name, which the registry merges into one family with a series
// for each outcome; their names must therefore stay alike.
ServiceMetrics::ServiceMetrics()
    : requests_(prometheus::BuildCounter()
                    .Name("snapvane_requests_total")
                    .Help("Requests answered, by route and status.")
                    .Register(*registry_)),
      latency_(prometheus::BuildHistogram()
                   .Name("snapvane_request_duration_seconds")
                   .Help("Time from a thumbnail request to its answer.")
                   .Register(*registry_)
                   .Add({}, prometheus::Histogram::BucketBoundaries{0.01, 0.05, 0.1, 0.25, 0.5, 1,
                                                                    2.5, 5, 10, 20, 30, 60})),
      in_work_(NewGauge(*registry_, "snapvane_pages_in_work",
                        "Pages being loaded, waited for, drawn or made into files.")),
      queued_(NewGauge(*registry_, "snapvane_pages_queued", "Pages waiting for their turn.")),
      cache_bytes_(NewGauge(*registry_, "snapvane_cache_bytes", "Bytes the cache holds.")),
      cache_answers_(NewGauge(*registry_, "snapvane_cache_answers", "Answers the cache holds.")),
      captures_ok_(prometheus::BuildCounter()
                       .Name("snapvane_captures_total")
                       .Help("Pages taken, by outcome.")
                       .Register(*registry_)
                       .Add({{"outcome", "ok"}})),
      captures_failed_(prometheus::BuildCounter()
                           .Name("snapvane_captures_total")
                           .Help("Pages taken, by outcome.")
                           .Register(*registry_)
                           .Add({{"outcome", "failed"}})),
      joined_(NewCounter(*registry_, "snapvane_shared_captures_total",
                         "Requests answered by a capture already under way for the same recipe.")),
      cache_hits_(
          NewCounter(*registry_, "snapvane_cache_hits_total", "Requests answered from the cache.")),
      cache_misses_(NewCounter(*registry_, "snapvane_cache_misses_total",
                               "Requests the cache had no answer for.")) {}

// Add gives back the counter already made for the same labels, so each pair of route and status
// keeps one series.
void ServiceMetrics::Answered(const std::string& route, int status, double seconds) {
    requests_.Add({{"route", route}, {"code", std::to_string(status)}}).Increment();
    // Health checks and scrapes wait for no page and would blur the thumbnails' times. An answer
    // after 0.3 s falls in the bucket up to 0.5.
    if (route == "thumbnail" || route == "thumbnail.json") latency_.Observe(seconds);
}

std::string ServiceMetrics::Text(const Now& now) {
    in_work_.Set(static_cast<double>(now.in_work));
    queued_.Set(static_cast<double>(now.queued));
    cache_bytes_.Set(static_cast<double>(now.cache_bytes));
    cache_answers_.Set(static_cast<double>(now.cache_answers));
    return prometheus::TextSerializer().Serialize(registry_->Collect());
}

} // namespace snapvane
