#pragma once

#include <sigc++/connection.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebResource WebKitWebResource;
typedef struct _WebKitURIRequest WebKitURIRequest;
typedef struct _GParamSpec GParamSpec;
typedef struct _GError GError;

namespace snapvane {

// What the engine loads for a view's page (its document, pictures, style sheets, fonts, frames'
// documents...), as only the engine sees it: a resource is under way until it ends, and then for a
// quiet while, for what it brings to show. Sound, video and streams are not waited for.
class PageResources {
public:
    // changed is called whenever what is under way may have changed.
    PageResources(WebKitWebView* view, std::function<void()> changed);
    ~PageResources();
    PageResources(const PageResources&) = delete;
    PageResources& operator=(const PageResources&) = delete;

    // Forgets every resource under way (a resource of a page whose process was ended never tells
    // its end).
    void Forget();
    // From now on the page's load is over: the quiet after a resource is longer.
    void LoadOver(bool over) { load_over_ = over; }
    // Whether a resource is under way (except those at the addresses of loops) or its quiet is not
    // over.
    bool Busy(const std::set<std::string>& loops) const;
    // Whether the engine gave up loading address since the last Forget: a load of it failed (it
    // could not connect, was refused or cut off, or was turned away), by its address asked for or
    // the one it was sent on to, and no load of it is under way. Its fragment aside.
    bool GaveUp(const std::string& address) const;

private:
    static void OnStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                          void* self);
    static void OnFinished(WebKitWebResource* resource, void* self);
    static void OnResponse(WebKitWebResource* resource, GParamSpec*, void* self);
    static void OnFailed(WebKitWebResource* resource, GError*, void* self);
    void Finished(WebKitWebResource* resource);

    WebKitWebView* view_;
    std::function<void()> changed_;
    unsigned long started_handler_ = 0;
    bool load_over_ = false;
    struct Resource {
        bool waited;       // not sound, video or a stream
        std::string asked; // the address first asked for, before any redirect
    };
    std::map<WebKitWebResource*, Resource> resources_; // under way
    std::set<std::string> failed_; // addresses whose load failed, without their fragments
    // The end of the quiet after the resources that ended: shorter for those of the load.
    std::chrono::steady_clock::time_point quiet_until_{};
    sigc::connection quiet_; // the end of the quiet after the last resource
};

} // namespace snapvane
