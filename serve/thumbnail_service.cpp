/*
 * Answers thumbnail requests over HTTP with libsoup, on the main loop. Handle routes a request; a
 * thumbnail comes from the cache, joins a capture under way for the same recipe key, or starts a
 * new one in the run, its message paused meanwhile. Captured takes the finished page, keeps the
 * answer and sends it to the requests still waiting. Replies leave through Answer, which acts once
 * for a request, and Gone frees the request when libsoup has finished with it. Stop refuses new
 * work and calls back once no capture and no unfinished request is left, or when its time limit
 * passes.
 */
#include "serve/thumbnail_service.h"

#include "files/file_error.h"
#include "rules/escaped_text.h"
#include "rules/file_settings.h"
#include "rules/json_lines.h"
#include "rules/output_names.h"
#include "rules/page_address.h"
#include "rules/seconds_text.h"
#include "serve/file_text.h"
#include "serve/thumbnail_request.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

using Headers = std::vector<std::pair<std::string, std::string>>;

double Seconds(gint64 since) {
    return static_cast<double>(g_get_monotonic_time() - since) / 1e6;
}

const char* ContentType(const std::string& format) {
    if (format == "webp") return "image/webp";
    if (format == "avif") return "image/avif";
    return "image/jpeg";
}

// Whether an If-None-Match header's list holds tag (an entity tag, in its quotes).
bool Matches(const std::string& list, const std::string& tag) {
    // The comparison is the weak one, with W/ dropped: the list W/"ab", "cd" matches either tag.
    // An empty item is erased whole by the two trims and matches nothing, as a tag has its quotes.
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        std::string item = list.substr(at, end - at);
        at = end + 1;
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (item.starts_with("W/")) item.erase(0, 2);
        if (item == "*" || item == tag) return true;
    }
    return false;
}

} // namespace

// One request, from its arrival to the end of its answer's writing.
struct ThumbnailService::Request {
    ThumbnailService* service = nullptr;
    SoupServerMessage* message = nullptr; // a reference of our own
    std::string route;                    // for the metrics
    std::string shown;                    // the request as logged
    std::string remote;
    gint64 arrived = g_get_monotonic_time();
    bool json = false;
    // Set by the first reply or by the client's going; later calls of Answer then do nothing.
    bool answered = false;
    bool finished = false; // the answer is written, or the client went
    // Empty until Begin, and no capture has an empty key, so Leave finds nothing for a request
    // answered earlier.
    std::string key;       // of the capture it waits for
    std::string if_none_match;
    int timeout_ms = 0;
    guint deadline = 0; // its timeout's source
    gulong finished_handler = 0;
    GSocket* watched = nullptr; // its connection, while watched for the client's going
};

// One page being taken, for the requests that wait for it.
struct ThumbnailService::Capture {
    std::size_t index = 0; // the run's
    std::string address;   // the page's
    std::vector<Request*> waiting;
    // The connections the guard refused while the page was under way (its own among them).
    std::vector<std::pair<std::string, std::string>> refused; // host, why
    // Counts from the request that began it, so a wait in the run's queue is part of the capture's
    // time.
    gint64 started = g_get_monotonic_time();
    int timeout_ms = 0;
    std::string settings; // FileSettings of the recipe asked for
};

// Captures in work and queued share one bound: 4 jobs and a queue of 16 let 20 be under way, and a
// request for a 21st gets a 429. Requests that join a capture are not counted.
ThumbnailService::ThumbnailService(const ServeOptions& options, std::string key, BatchRun& run,
                                   GuardProxy& guard, AnswerCache* cache)
    : options_(options), key_(std::move(key)), run_(run), guard_(guard), cache_(cache),
      jobs_(options.batch.jobs > 0 ? options.batch.jobs : ProcessorCores()),
      bound_(static_cast<std::size_t>(jobs_) + static_cast<std::size_t>(options.queue)),
      server_(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "snapvane", nullptr))) {
    // If this fails the descriptor stays below 0 and no connection is watched; requests are still
    // answered.
    hang_ups_ = epoll_create1(EPOLL_CLOEXEC);
    if (hang_ups_ >= 0)
        hang_ups_source_ = g_unix_fd_add(
            hang_ups_, G_IO_IN,
            +[](int, GIOCondition, gpointer self) -> gboolean {
                static_cast<ThumbnailService*>(self)->HungUp();
                return G_SOURCE_CONTINUE;
            },
            this);
    soup_server_add_handler(
        server_, nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
            static_cast<ThumbnailService*>(self)->Handle(message, path);
        },
        this, nullptr);
}

ThumbnailService::~ThumbnailService() {
    if (stop_limit_) g_source_remove(stop_limit_);
    // Forget takes the request out of requests_, which ends the loop. It goes before the server is
    // disconnected, so that no timer or signal can reach a freed request.
    while (!requests_.empty())
        Forget(requests_.back().get());
    if (hang_ups_source_) g_source_remove(hang_ups_source_);
    if (hang_ups_ >= 0) close(hang_ups_);
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

std::vector<std::string> ThumbnailService::Listen() {
    GSocketConnectable* where =
        g_network_address_new(options_.host.c_str(), static_cast<guint16>(options_.port));
    GSocketAddressEnumerator* addresses = g_socket_connectable_enumerate(where);
    GError* error = nullptr;
    int listening = 0;
    // A name may stand for several addresses, such as an IPv4 and an IPv6 one, and each must work:
    // the first failure ends the loop and is thrown, even when others listen already.
    while (GSocketAddress* address = g_socket_address_enumerator_next(addresses, nullptr, &error)) {
        const bool listens =
            soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
        g_object_unref(address);
        if (!listens) break;
        ++listening;
    }
    g_object_unref(addresses);
    g_object_unref(where);
    if (error || listening == 0) {
        const std::string message = error ? error->message : "no address";
        if (error) g_error_free(error);
        throw std::runtime_error("Cannot listen at " + options_.host + ":" +
                                 std::to_string(options_.port) + ": " + message);
    }
    std::vector<std::string> uris;
    GSList* list = soup_server_get_uris(server_);
    for (GSList* item = list; item; item = item->next) {
        char* text = g_uri_to_string(static_cast<GUri*>(item->data));
        uris.push_back(text);
        g_free(text);
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return uris;
}

void ThumbnailService::Handle(SoupServerMessage* message, const char* path_text) {
    auto owned = std::make_unique<Request>();
    Request* request = owned.get();
    request->service = this;
    request->message = SOUP_SERVER_MESSAGE(g_object_ref(message));
    const char* remote = soup_server_message_get_remote_host(message);
    request->remote = remote ? remote : "-";
    const std::string path = path_text ? path_text : "/";
    const std::string method = soup_server_message_get_method(message);
    request->route = path == "/thumbnail"        ? "thumbnail"
                     : path == "/thumbnail.json" ? "thumbnail.json"
                     : path == "/healthz"        ? "healthz"
                     : path == "/metrics"        ? "metrics"
                                                 : "other";
    request->shown = EscapedText(method) + " " + EscapedText(path);
    // Runs when the answer is written or the connection is lost, and is the usual end of the
    // request's life.
    request->finished_handler =
        g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                             auto* finished = static_cast<Request*>(data);
                             finished->service->Gone(finished);
                         }),
                         request);
    // Owned here before any reply, since Forget looks for the request in requests_ to free it.
    requests_.push_back(std::move(owned));

    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD)
        return Answer(request, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain",
                      "Only GET and HEAD are answered\n", {{"Allow", "GET, HEAD"}});
    if (request->route == "other")
        return Answer(request, SOUP_STATUS_NOT_FOUND, "text/plain",
                      "Not found: GET /thumbnail?url=URL, /thumbnail.json?url=URL, /healthz or "
                      "/metrics\n");
    if (request->route == "healthz")
        return stopping_
                   ? Answer(request, SOUP_STATUS_SERVICE_UNAVAILABLE, "text/plain", "stopping\n")
                   : Answer(request, SOUP_STATUS_OK, "text/plain", "ok\n");
    if (request->route == "metrics")
        return Answer(request, SOUP_STATUS_OK, "text/plain; version=0.0.4", metrics_.Text(Now()));
    HandleThumbnail(request, path);
}

void ThumbnailService::HandleThumbnail(Request* request, const std::string& path) {
    SoupServerMessage* message = request->message;
    request->json = request->route == "thumbnail.json";
    const char* raw = g_uri_get_query(soup_server_message_get_uri(message));
    const std::string query = raw ? raw : "";
    if (stopping_)
        return Answer(request, SOUP_STATUS_SERVICE_UNAVAILABLE, "text/plain",
                      "The service is stopping\n", {{"Connection", "close"}});
    PageRecipe recipe;
    try {
        const std::vector<QueryPart> parts = ReadQuery(query);
        // Written before the signature and the options are checked, so a refused request is logged
        // with its query too, masked by QueryForLog.
        request->shown += parts.empty() ? "" : "?" + QueryForLog(parts);
        if (!key_.empty()) CheckSignature(key_, path, parts);
        recipe = RequestRecipe(parts, options_.batch.recipe, nowhere_.Path());
    } catch (const RequestError& error) {
        // ReadQuery failed and left no parts to mask, so the log gets only the length.
        if (request->shown.find('?') == std::string::npos && !query.empty())
            request->shown += "?(" + std::to_string(query.size()) + " bytes)";
        return Answer(request, static_cast<int>(error.Status()), "text/plain",
                      std::string(error.what()) + "\n");
    }
    const char* if_none_match = soup_message_headers_get_one(
        soup_server_message_get_request_headers(message), "If-None-Match");
    request->if_none_match = if_none_match ? if_none_match : "";
    request->timeout_ms = recipe.timeout_ms;
    const std::string key = RecipeKey(recipe);
    if (cache_) {
        // "struct" is needed because the method Answer hides the type of that name.
        if (const std::optional<struct Answer> kept = cache_->Find(key)) {
            metrics_.CacheHit();
            return AnswerFrom(request, *kept, "hit");
        }
        metrics_.CacheMiss();
    }
    Begin(request, recipe, key);
}

void ThumbnailService::Begin(Request* request, const PageRecipe& asked, const std::string& key) {
    request->key = key;
    // libsoup would send the reply as soon as the handler returns; pausing holds it until Answer
    // unpauses the message.
    soup_server_message_pause(request->message);
    WatchForHangUp(request);
    request->deadline = g_timeout_add(
        static_cast<guint>(request->timeout_ms),
        +[](gpointer data) -> gboolean {
            auto* late = static_cast<Request*>(data);
            // The source ends by itself on return, so its id is cleared first: StopWatching must
            // not remove it a second time.
            late->deadline = 0;
            late->service->TimedOut(late);
            return G_SOURCE_REMOVE;
        },
        request);
    // Comes before the bound check, so a request for a page already under way is taken even when
    // the service is full.
    if (const auto under_way = captures_.find(key); under_way != captures_.end()) {
        metrics_.Joined();
        under_way->second->waiting.push_back(request);
        return;
    }
    // With 20 captures, 4 jobs and an average of 3 s the client is told to wait 20 * 3 / 4 = 15 s,
    // and never less than 1.
    if (captures_.size() >= bound_) {
        // As long as the captures ahead would take, by the last ones' pace.
        const long long retry =
            std::max(1LL, std::llround(capture_seconds_ * static_cast<double>(captures_.size()) /
                                       static_cast<double>(jobs_)));
        // Answer also ends the deadline and the watch begun above; no capture has this key, so its
        // call of Leave does nothing.
        return Answer(request, 429, "text/plain",
                      "Too many requests: " + std::to_string(captures_.size()) +
                          " pages are in work or waiting; try again later\n",
                      {{"Retry-After", std::to_string(retry)}});
    }
    auto capture = std::make_unique<Capture>();
    capture->timeout_ms = asked.timeout_ms;
    capture->address = asked.address;
    PageRecipe settings = asked;
    settings.proxy = {};
    capture->settings = FileSettings(settings);
    capture->waiting.push_back(request);
    PageTask task;
    task.recipe = asked;
    // Every connection of the page goes through the guard. One proxy for all pages: a pane whose
    // next page asks for another sets it anew, which drops the connections under way.
    const std::string proxy = guard_.Uri("pages");
    task.recipe.proxy = {proxy, proxy, {}};
    task.bmp_path = work_.FilePath("page-" + std::to_string(next_capture_++) + ".bmp");
    capture->index = run_.Add(std::move(task));
    // Both maps change together: Captured goes from the index to the key and on to the capture,
    // and DropCapture takes out both entries.
    key_of_index_[capture->index] = key;
    captures_[key] = std::move(capture);
}

// The server reads nothing of a connection whose request waits, so it would not see the client
// go: the connection is watched meanwhile, and a client that closed it has its request dropped
// (499, as nginx logs it). Data before the end is a request sent ahead on the connection: the
// watch ends then. The watches share one epoll set, so that a main loop's turn costs the same
// however many requests wait.
void ThumbnailService::WatchForHangUp(Request* request) {
    GSocket* socket = soup_server_message_get_socket(request->message);
    if (!socket || hang_ups_ < 0) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = request;
    if (epoll_ctl(hang_ups_, EPOLL_CTL_ADD, g_socket_get_fd(socket), &event) != 0) return;
    request->watched = G_SOCKET(g_object_ref(socket));
    watched_.insert(request);
}

void ThumbnailService::HungUp() {
    epoll_event events[64];
    // Takes what is ready and does not block. Beyond 64 events the rest stay ready in the epoll
    // set and come with a later turn of the main loop.
    const int count = epoll_wait(hang_ups_, events, 64, 0);
    // Each request is looked up again: answering one may end another.
    std::vector<Request*> ready;
    for (int i = 0; i < count; ++i)
        ready.push_back(static_cast<Request*>(events[i].data.ptr));
    for (Request* waiting : ready) {
        if (!watched_.contains(waiting)) continue;
        char byte = 0;
        // Peeking leaves the byte for libsoup. A result of 0 is the client's end, a negative one a
        // broken connection, and a positive one a request sent ahead.
        const ssize_t peeked =
            recv(g_socket_get_fd(waiting->watched), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // Ended for data as well: the set is level-triggered, and unread data would wake the loop
        // at every turn.
        EndHangUpWatch(waiting);
        if (peeked <= 0) Answer(waiting, 499, "text/plain", "");
    }
}

// Turns the run's result into an answer and hands it to the requests that wait. A picture that
// cannot be read back turns the row into a failure, and the rest goes on as if the page had
// failed.
void ThumbnailService::Captured(std::size_t index, ReportRow row) {
    // The page's files are the service's own, in its work folder: read, and removed.
    const std::string picture_file = row.jpeg_file;
    const std::string bmp_file = row.bmp_file;
    std::optional<struct Answer> answer;
    if (row.ok && !picture_file.empty()) {
        try {
            answer.emplace();
            const std::string bytes = FileText(picture_file);
            answer->picture.assign(bytes.begin(), bytes.end());
        } catch (const FileError& error) {
            answer.reset();
            row.ok = false;
            row.error = error.what();
        }
    }
    // Removed before the lookup below, so that the files of a capture dropped meanwhile go too; a
    // failure to remove is passed over.
    std::error_code ignored;
    for (const std::string& file : {picture_file, bmp_file})
        if (!file.empty()) fs::remove(file, ignored);

    const auto found = key_of_index_.find(index);
    if (found == key_of_index_.end()) return;
    // A copy, as DropCapture erases the map entry that found points to.
    const std::string key = found->second;
    const auto under_way = captures_.find(key);
    if (under_way == captures_.end()) return;
    Capture& capture = *under_way->second;
    metrics_.Captured(row.ok);
    // A moving average for Retry-After, a fifth of it the newest capture: after 10 s, one of 5 s
    // gives 9 s.
    capture_seconds_ = 0.8 * capture_seconds_ + 0.2 * Seconds(capture.started);
    // The row names the files as the batch would name the page's, with the settings asked for
    // (not the guard's proxy).
    if (row.ok) row.settings = capture.settings;
    if (row.HasFiles()) {
        const std::string name = StableOutputName(row.url);
        row.bmp_file = name + ".bmp";
        row.jpeg_file = name + fs::path(picture_file).extension().string();
    }
    if (!answer) {
        // Walks a copy, because Answer calls Leave, which takes the request out of
        // capture.waiting.
        for (Request* request : std::vector<Request*>(capture.waiting))
            AnswerFailure(request, row, capture);
        DropCapture(key);
        return;
    }
    answer->content_type = ContentType(row.format);
    answer->row = JsonLine(row);
    answer->made_ms = g_get_real_time() / 1000;
    answer->tag = PictureTag(answer->picture);
    if (cache_) {
        try {
            cache_->Keep(key, *answer);
        } catch (const FileError& error) {
            std::fprintf(stderr, "snapvane: the cache could not keep an answer: %s\n",
                         EscapedText(error.what()).c_str());
        }
    }
    // Read before the loop, which empties the list.
    const bool shared = capture.waiting.size() > 1;
    for (Request* request : std::vector<Request*>(capture.waiting))
        AnswerFrom(request, *answer, shared ? "shared" : "miss");
    DropCapture(key);
}

// The guard does not tell which page a refusal is for (the pages share its proxy): each page in
// work hears of it.
void ThumbnailService::Refused(const GuardProxy::Refusal& refusal) {
    for (const auto& [key, capture] : captures_)
        capture->refused.push_back({refusal.host, refusal.why});
}

void ThumbnailService::AnswerFrom(Request* request, const struct Answer& answer,
                                  const std::string& how) {
    // The picture and its JSON row need different tags, though one answer holds both: "ab" for the
    // picture, "ab.json" for the row.
    const std::string tag = "\"" + answer.tag + (request->json ? ".json\"" : "\"");
    // The time since the capture comes off the client's share: an answer 90 s old with a limit of
    // 3600 s goes out with max-age=3510. The clamps cover a clock set back and an answer past its
    // age.
    const long long age =
        std::max<long long>(0, (g_get_real_time() / 1000 - answer.made_ms) / 1000);
    const Headers headers = {
        {"ETag", tag},
        {"Cache-Control",
         "public, max-age=" + std::to_string(std::max<long long>(0, options_.max_age_s - age))},
        {"X-Snapvane-Cache", how}};
    // Type and body are both empty, so Answer sets no response body on a 304; the headers still go
    // out.
    if (Matches(request->if_none_match, tag))
        return Answer(request, SOUP_STATUS_NOT_MODIFIED, "", "", headers);
    if (request->json)
        return Answer(request, SOUP_STATUS_OK, "application/json", answer.row, headers);
    Answer(request, SOUP_STATUS_OK, answer.content_type,
           std::string(answer.picture.begin(), answer.picture.end()), headers);
}

void ThumbnailService::AnswerFailure(Request* request, const ReportRow& row,
                                     const Capture& capture) {
    // 502 unless the cause is known better: 403 when the guard refused the page, 504 when the
    // request's own time is used up.
    int status = SOUP_STATUS_BAD_GATEWAY;
    std::string message = row.error;
    if (const std::string why = RefusalOfPage(row, capture); !why.empty()) {
        status = SOUP_STATUS_FORBIDDEN;
        message = "The page's address is refused: " + why;
    } else if (Seconds(request->arrived) * 1000 >= request->timeout_ms) {
        status = SOUP_STATUS_GATEWAY_TIMEOUT;
    }
    if (request->json) return Answer(request, status, "application/json", JsonLine(row));
    Answer(request, status, "text/plain", message + "\n");
}

// Why the guard refused the page itself (or where it was sent on its way), or "": a page that
// failed before it had a document, when the guard refused its own host, or its failure is the
// proxy's refusal (a redirect's host is not told).
std::string ThumbnailService::RefusalOfPage(const ReportRow& row, const Capture& capture) {
    if (row.ok || row.http_status != 0 || capture.refused.empty()) return {};
    // The guard is told of a host in the ASCII form the engine gives it.
    const std::optional<AddressParts> parts = ParseAddress(capture.address);
    std::string host = parts ? parts->host.value_or("") : "";
    // "bücher.example" becomes "xn--bcher-kva.example"; a null result leaves the host as it was.
    if (char* ascii = g_hostname_to_ascii(host.c_str())) {
        host = ascii;
        g_free(ascii);
    }
    // The second form is for an IPv6 address told in brackets: "[::1]" for "::1".
    for (const auto& [refused, why] : capture.refused)
        if (refused == host || refused == "[" + host + "]") return why;
    // The failure names the proxy's protocol but no host, so the latest refusal heard is taken as
    // its cause.
    if (row.error.find("SOCKS") != std::string::npos) return capture.refused.back().second;
    return {};
}

void ThumbnailService::TimedOut(Request* request) {
    Answer(request, SOUP_STATUS_GATEWAY_TIMEOUT, "text/plain",
           "No thumbnail within " + SecondsText(request->timeout_ms) + " s\n");
}

// Detaches the request from its timers and its capture first, then sets the reply, unpauses the
// message, counts it and logs it. The request itself stays until libsoup reports the message
// finished, which calls Gone.
void ThumbnailService::Answer(Request* request, int status, const std::string& content_type,
                              const std::string& body, const Headers& headers) {
    if (request->answered) return;
    request->answered = true;
    StopWatching(request);
    Leave(request);
    if (request->finished) return Forget(request);
    SoupServerMessage* message = request->message;
    soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : headers)
        soup_message_headers_replace(response, name.c_str(), value.c_str());
    if (!content_type.empty() || !body.empty())
        soup_server_message_set_response(message, content_type.c_str(), SOUP_MEMORY_COPY,
                                         body.data(), body.size());
    soup_server_message_unpause(message);
    const double seconds = Seconds(request->arrived);
    metrics_.Answered(request->route, status, seconds);
    const std::string how = [&] {
        for (const auto& [name, value] : headers)
            if (name == "X-Snapvane-Cache") return " " + value;
        return std::string();
    }();
    std::fprintf(stderr, "snapvane: %s %s %d %zu %.3f s%s\n", EscapedText(request->remote).c_str(),
                 request->shown.c_str(), status, body.size(), seconds, how.c_str());
}

// A request that no longer waits leaves its capture; a capture no one waits for and not yet started
// is dropped.
void ThumbnailService::Leave(Request* request) {
    const auto capture = captures_.find(request->key);
    if (capture == captures_.end()) return;
    std::erase(capture->second->waiting, request);
    // A page already started stays in captures_ with no one waiting: later requests can still join
    // it, and a good answer goes to the cache.
    if (capture->second->waiting.empty() && run_.Withdraw(capture->second->index))
        DropCapture(request->key);
}

void ThumbnailService::Gone(Request* request) {
    request->finished = true;
    if (!request->answered) {
        // The client went before its answer: no one waits for it.
        request->answered = true;
        StopWatching(request);
        Leave(request);
    }
    // Forget frees the request, so CheckStopped comes after it and sees the list without it.
    Forget(request);
    CheckStopped();
}

// May be called again: the timer's id and the watched socket are cleared the first time.
void ThumbnailService::StopWatching(Request* request) {
    if (request->deadline) g_source_remove(request->deadline);
    request->deadline = 0;
    EndHangUpWatch(request);
}

void ThumbnailService::EndHangUpWatch(Request* request) {
    if (!request->watched) return;
    // A closed descriptor has left the epoll set by itself, and the socket has no number left to
    // remove.
    if (!g_socket_is_closed(request->watched))
        epoll_ctl(hang_ups_, EPOLL_CTL_DEL, g_socket_get_fd(request->watched), nullptr);
    g_object_unref(std::exchange(request->watched, nullptr));
    watched_.erase(request);
}

void ThumbnailService::Forget(Request* request) {
    StopWatching(request);
    // Disconnected before the reference goes, so that the signal cannot come with a pointer to a
    // freed request.
    if (request->finished_handler)
        g_signal_handler_disconnect(request->message, request->finished_handler);
    request->finished_handler = 0;
    g_object_unref(request->message);
    // Frees the request; callers must not touch it afterwards.
    std::erase_if(requests_, [request](const auto& owned) { return owned.get() == request; });
}

void ThumbnailService::DropCapture(const std::string& key) {
    const auto capture = captures_.find(key);
    if (capture == captures_.end()) return;
    key_of_index_.erase(capture->second->index);
    captures_.erase(capture);
    CheckStopped();
}

// Only the first call counts: a later one returns without keeping or calling its function.
void ThumbnailService::Stop(std::function<void()> stopped) {
    if (stopping_) return;
    stopping_ = true;
    stopped_ = std::move(stopped);
    // No new connections: the listeners are closed (those answering stay).
    GSList* listeners = soup_server_get_listeners(server_);
    for (GSList* item = listeners; item; item = item->next)
        g_socket_shutdown(G_SOCKET(item->data), TRUE, FALSE, nullptr);
    g_slist_free(listeners);
    // The pages that have not started will not: their requests are answered now.
    std::vector<Request*> unstarted;
    std::vector<std::string> dropped;
    for (const auto& [key, capture] : captures_)
        if (run_.Withdraw(capture->index)) {
            unstarted.insert(unstarted.end(), capture->waiting.begin(), capture->waiting.end());
            dropped.push_back(key);
        }
    // The captures go before the replies, so that Leave finds none of them and withdraws nothing
    // twice.
    for (const std::string& key : dropped)
        DropCapture(key);
    for (Request* request : unstarted)
        Answer(request, SOUP_STATUS_SERVICE_UNAVAILABLE, "text/plain", "The service is stopping\n",
               {{"Connection", "close"}});
    // Pages in work may use their full time, and the requests' own deadlines come first: a longest
    // timeout of 30000 ms sets the limit at 31 s.
    int longest = options_.batch.recipe.timeout_ms;
    for (const auto& [key, capture] : captures_)
        longest = std::max(longest, capture->timeout_ms);
    stop_limit_ = g_timeout_add(
        static_cast<guint>(longest) + 1000,
        +[](gpointer self) -> gboolean {
            auto* service = static_cast<ThumbnailService*>(self);
            // This source ends on return; a cleared id keeps CheckStopped and the destructor from
            // removing it again.
            service->stop_limit_ = 0;
            std::vector<Request*> left;
            for (const auto& owned : service->requests_)
                if (!owned->answered) left.push_back(owned.get());
            for (Request* request : left)
                service->Answer(request, SOUP_STATUS_SERVICE_UNAVAILABLE, "text/plain",
                                "The service is stopping\n", {{"Connection", "close"}});
            // A page that finishes after this has no index in the map, and Captured does no more
            // than remove its files.
            service->captures_.clear();
            service->key_of_index_.clear();
            // Emptied before the call, so that the function runs once, whichever of this and
            // CheckStopped comes first.
            if (service->stopped_) std::exchange(service->stopped_, {})();
            return G_SOURCE_REMOVE;
        },
        this);
    // With nothing under way the service has stopped already, and no later event would tell.
    CheckStopped();
}

// Called wherever the last capture or request may have gone. An empty stopped_ means that its
// function has been called already.
void ThumbnailService::CheckStopped() {
    if (!stopping_ || !stopped_ || !captures_.empty()) return;
    // Every answer written: the process may end.
    for (const auto& request : requests_)
        if (!request->finished) return;
    if (stop_limit_) g_source_remove(stop_limit_);
    stop_limit_ = 0;
    std::exchange(stopped_, {})();
}

ServiceMetrics::Now ThumbnailService::Now() const {
    ServiceMetrics::Now now;
    now.in_work = run_.Started();
    now.queued = run_.Waiting();
    if (cache_) {
        now.cache_bytes = cache_->Bytes();
        now.cache_answers = cache_->Count();
    }
    return now;
}

} // namespace snapvane
