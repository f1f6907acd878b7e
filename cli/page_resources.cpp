/*
 * Tracks what the engine is loading for a web view, from the signals of the view and of each
 * resource. A load enters the map when it starts, may stop being waited for once its response
 * shows an endless type, and leaves the map when it finishes, which extends the quiet and restarts
 * its timer. The callback runs at each of these steps and when the quiet ends, so that its owner
 * can ask Busy again. Failed addresses gather until Forget.
 */
#include "cli/page_resources.h"

#include "browser/guarded.h"
#include "cli/rest_settings.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace snapvane {
namespace {

// What arrived before the load had the load's handlers run after it: a style sheet they switch on
// asks for what it brings within the frames' next check or two, and half the quiet covers that.
constexpr int kQuietBeforeLoadMs = rest::kQuietMs / 2;

// Resources the page never finishes loading by design: sound and video, streams of events.
bool EndlessType(const char* type) {
    // A null type counts as one that ends.
    return type && (g_str_has_prefix(type, "video/") || g_str_has_prefix(type, "audio/") ||
                    g_str_has_prefix(type, "text/event-stream") ||
                    g_str_has_prefix(type, "application/vnd.apple.mpegurl") ||
                    g_str_has_prefix(type, "application/x-mpegurl") ||
                    g_str_has_prefix(type, "application/dash+xml"));
}

// An address without its fragment, which the engine does not ask the server for.
std::string WithoutFragment(const char* address) {
    if (!address) return {};
    const std::string text = address;
    // Without a '#', find gives npos and the whole address is kept; "page.html#top" gives
    // "page.html".
    return text.substr(0, text.find('#'));
}

} // namespace

PageResources::PageResources(WebKitWebView* view, std::function<void()> changed)
    : view_(view), changed_(std::move(changed)) {
    started_handler_ =
        g_signal_connect(view_, "resource-load-started", G_CALLBACK(OnStarted), this);
}

PageResources::~PageResources() {
    // The resources' handlers and the quiet timer all hold this object's pointer, so they must go
    // before it does.
    Forget();
    g_signal_handler_disconnect(view_, started_handler_);
}

void PageResources::Forget() {
    for (auto& [resource, about] : resources_) {
        // Someone else may keep the resource alive after the unref, and its later signals must not
        // reach this object.
        g_signal_handlers_disconnect_by_data(resource, this);
        g_object_unref(resource);
    }
    resources_.clear();
    failed_.clear();
    quiet_.disconnect();
    // The zero time point lies in the past, so no quiet remains. The load_over_ flag is left as it
    // was, and changed_ is not called.
    quiet_until_ = {};
}

bool PageResources::Busy(const std::set<std::string>& loops) const {
    for (const auto& [resource, about] : resources_) {
        const char* uri = webkit_web_resource_get_uri(resource);
        // Loops are matched by the resource's present address, fragment included.
        if (about.waited && !(uri && loops.count(uri))) return true;
    }
    return std::chrono::steady_clock::now() < quiet_until_;
}

bool PageResources::GaveUp(const std::string& address) const {
    const std::string wanted = WithoutFragment(address.c_str());
    if (!failed_.count(wanted)) return false;
    // A new attempt under way outweighs an earlier failure, whether it asked for this address or
    // was redirected to it.
    for (const auto& [resource, about] : resources_)
        if (about.asked == wanted ||
            WithoutFragment(webkit_web_resource_get_uri(resource)) == wanted)
            return false;
    return true;
}

void PageResources::OnStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                              void* self) {
    Guarded([=] {
        auto* resources = static_cast<PageResources*>(self);
        if (resources->resources_.count(resource)) return;
        resources->resources_[resource] =
            Resource{true, WithoutFragment(webkit_web_resource_get_uri(resource))};
        // Keeps the map's key valid until Finished or Forget releases it.
        g_object_ref(resource);
        g_signal_connect(resource, "failed", G_CALLBACK(OnFailed), self);
        g_signal_connect(resource, "finished", G_CALLBACK(OnFinished), self);
        g_signal_connect(resource, "notify::response", G_CALLBACK(OnResponse), self);
        resources->changed_();
    });
}

void PageResources::OnResponse(WebKitWebResource* resource, GParamSpec*, void* self) {
    Guarded([=] {
        auto* resources = static_cast<PageResources*>(self);
        WebKitURIResponse* response = webkit_web_resource_get_response(resource);
        const auto found = resources->resources_.find(resource);
        if (response && found != resources->resources_.end() &&
            EndlessType(webkit_uri_response_get_mime_type(response))) {
            // It stays in the map, so GaveUp still counts it as under way.
            found->second.waited = false;
            resources->changed_();
        }
    });
}

// Just before the engine says finished.
void PageResources::OnFailed(WebKitWebResource* resource, GError*, void* self) {
    Guarded([=] {
        auto* resources = static_cast<PageResources*>(self);
        const auto found = resources->resources_.find(resource);
        if (found == resources->resources_.end()) return;
        // The resource is still in the map here; Finished removes it and calls changed_.
        resources->failed_.insert(found->second.asked);
        resources->failed_.insert(WithoutFragment(webkit_web_resource_get_uri(resource)));
    });
}

// Also after a failure: the engine says finished then too.
void PageResources::OnFinished(WebKitWebResource* resource, void* self) {
    Guarded([=] { static_cast<PageResources*>(self)->Finished(resource); });
}

void PageResources::Finished(WebKitWebResource* resource) {
    const auto found = resources_.find(resource);
    if (found == resources_.end()) return;
    resources_.erase(found);
    g_signal_handlers_disconnect_by_data(resource, this);
    g_object_unref(resource);
    // The page's own document, and what ended before its load, are part of the load.
    const bool of_the_load = !load_over_ || resource == webkit_web_view_get_main_resource(view_);
    const auto now = std::chrono::steady_clock::now();
    // The end never moves earlier: with a full quiet of Q begun at 0, a main document ending at
    // 0.2Q would give 0.7Q, and Q stands.
    quiet_until_ =
        std::max(quiet_until_, now + std::chrono::milliseconds(of_the_load ? kQuietBeforeLoadMs
                                                                           : rest::kQuietMs));
    quiet_.disconnect();
    // The cast rounds down, so 1 ms is added: with 149.6 ms left the timer waits 150, not 149.
    // Firing early, it would find Busy still true, and no later call would be due.
    quiet_ = Glib::signal_timeout().connect(
        [this] {
            Guarded([this] { changed_(); });
            return false;
        },
        static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::milliseconds>(quiet_until_ - now).count()) +
            1);
    // Even a loop or stream that was not waited for starts a quiet, so a rest about to be
    // confirmed must be reconsidered now.
    changed_();
}

} // namespace snapvane
