#pragma once

#include "browser/guarded.h"

#include <glib.h>

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace snapvane {

// What the pane allows a page to do beyond showing itself, so that no page can take the pane away
// from its user:
// - a page that asks for a new window opens in the same pane; downloads are refused;
// - script dialogs never wait for an answer: an alert's text is passed on as a status text,
//   confirm is answered no, prompt with nothing, and leaving a page is always allowed;
// - a page that stops responding (an endless script), or that keeps opening dialogs while a new
//   address waits, is stopped: its process is ended, the address that waited is loaded in a new
//   one, or, when none waits, the pane shows that the page was stopped. With no address waiting,
//   a page gets a grace time first: on a busy machine a page that is only slow to answer comes
//   back, and is left alone.
class PanePolicies {
public:
    // What the policies need of the pane they serve.
    struct Pane {
        // A short text for the pane's owner (a page's alert, a page that was stopped).
        std::function<void(const std::string& text)> report;
        // Shows the pane's own page in place of the one at address, giving the reason.
        std::function<void(const std::string& address, const std::string& reason)> show_error;
        // Where an error escaping these handlers goes (the pane's own road for them).
        HandlerErrorSink error;
    };

    static constexpr const char* kStoppedText = "The page stopped responding and was stopped";

    PanePolicies(WebKitWebView* view, WebKitWebContext* context, Pane pane);
    ~PanePolicies();
    PanePolicies(const PanePolicies&) = delete;
    PanePolicies& operator=(const PanePolicies&) = delete;

    // The pane's owner asked the pane to load address.
    void NavigationRequested(const std::string& address);

private:
    bool OnScriptDialog(WebKitScriptDialog* dialog);
    void OnResponsiveChanged();
    void OnLoadStarted();
    // The address that waits for the page to let it load, or "".
    std::string Waiting() const;
    // Ends the page's process soon, from the main loop rather than from inside an engine signal.
    void StopSoon();
    void Stop();
    void Report(const std::string& text);

    WebKitWebView* view_;
    Pane pane_;
    std::string requested_;
    gint64 requested_at_ = 0;
    guint stop_source_ = 0;
    guint grace_source_ = 0; // an unresponsive page with nothing waiting: its grace time
    guint report_source_ = 0;
    std::string report_text_;
};

} // namespace snapvane
