#pragma once

#include "browser/guard_proxy.h"
#include "cli/batch_run.h"
#include "files/private_folder.h"
#include "rules/csv_report.h"
#include "rules/serve_options.h"
#include "serve/answer_cache.h"
#include "serve/service_metrics.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace snapvane {

// The service's answers over HTTP (libsoup's server, on the main loop): GET /thumbnail?url=...
// answers a page's picture, /thumbnail.json its row, /healthz whether it takes requests and
// /metrics what it counts. Each page is taken by the run's panes (a BatchRun kept open), through
// the address guard: its recipe's proxy is the guard's. Two requests of the same recipe share one
// capture; no more captures are under way than the run's jobs and the queue (429 past them); a
// request not answered within its page's timeout is answered 504; answers are kept in the cache if
// there is one. One line a request on standard error, with nothing secret in it.
class ThumbnailService {
public:
    // key: what requests are signed with; empty: they need not be. cache may be null.
    ThumbnailService(const ServeOptions& options, std::string key, BatchRun& run, GuardProxy& guard,
                     AnswerCache* cache);
    ~ThumbnailService();
    ThumbnailService(const ThumbnailService&) = delete;
    ThumbnailService& operator=(const ThumbnailService&) = delete;

    // Listens where the options say. Returns the addresses it listens at
    // ("http://127.0.0.1:8080/"). Throws std::runtime_error when it cannot.
    std::vector<std::string> Listen();

    // A page's row, from the run.
    void Captured(std::size_t index, ReportRow row);
    // A connection the guard refused, from the guard.
    void Refused(const GuardProxy::Refusal& refusal);
    // Stops in good order: no new connection is taken, new requests are answered 503, pages not
    // started are dropped (503), and stopped is called once the pages in work have been answered
    // or the longest page's timeout has passed (what is left then is answered 503).
    void Stop(std::function<void()> stopped);

private:
    struct Request;
    struct Capture;

    void Handle(SoupServerMessage* message, const char* path);
    void HandleThumbnail(Request* request, const std::string& path);
    void Begin(Request* request, const PageRecipe& recipe, const std::string& key);
    void Answer(Request* request, int status, const std::string& content_type,
                const std::string& body,
                const std::vector<std::pair<std::string, std::string>>& headers = {});
    void AnswerFrom(Request* request, const struct Answer& answer, const std::string& how);
    void AnswerFailure(Request* request, const ReportRow& row, const Capture& capture);
    static std::string RefusalOfPage(const ReportRow& row, const Capture& capture);
    void TimedOut(Request* request);
    void WatchForHangUp(Request* request);
    void HungUp();
    void EndHangUpWatch(Request* request);
    void StopWatching(Request* request);
    void Leave(Request* request);
    void Gone(Request* request);
    void Forget(Request* request);
    void DropCapture(const std::string& key);
    void CheckStopped();
    ServiceMetrics::Now Now() const;

    const ServeOptions& options_;
    std::string key_;
    BatchRun& run_;
    GuardProxy& guard_;
    AnswerCache* cache_;
    PrivateFolder work_{"snapvane-serve"};         // the pages' files until they are answered
    PrivateFolder nowhere_{"snapvane-serve-none"}; // empty: no typed name is a file of it
    int jobs_;                                     // pages loaded at once: the run's jobs
    std::size_t bound_; // captures under way at most: the jobs and the queue
    SoupServer* server_;
    ServiceMetrics metrics_;
    std::map<std::string, std::unique_ptr<Capture>> captures_; // by recipe key
    std::map<std::size_t, std::string> key_of_index_;          // the run's index: its key
    std::size_t next_capture_ = 0;
    std::vector<std::unique_ptr<Request>> requests_; // answered or not, until finished
    double capture_seconds_ = 2;                     // a capture's time, on average lately
    bool stopping_ = false;
    std::function<void()> stopped_;
    unsigned stop_limit_ = 0; // the stop's time limit (a GLib source id)
    // The connections of the requests that wait, watched for the client's going: one epoll set,
    // which the main loop polls as one descriptor however many wait.
    int hang_ups_ = -1;
    unsigned hang_ups_source_ = 0;
    std::set<Request*> watched_;
};

} // namespace snapvane
