#include "cli/page_slot.h"

#include "rules/page_address.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace snapvane {
namespace {

std::string SecondsText(int ms) {
    char text[32];
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%d", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%.3g", ms / 1000.0);
    return text;
}

ReportRow FailedRow(const std::string& address, const std::string& reason) {
    ReportRow row;
    row.url = address;
    row.error = reason.empty() ? "Unknown error" : reason;
    return row;
}

bool IsFileAddress(const char* uri) {
    return uri && g_ascii_strncasecmp(uri, "file:", 5) == 0;
}

// An engine context of its own for one page: a network session that keeps nothing and starts with
// nothing, and page processes that the engine ends when they use more than memory_mb.
WebKitWebContext* FreshContext(int memory_mb) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, static_cast<guint>(memory_mb));
    // The engine frees what it can from 80 % of the limit on, harder from 90 %, and ends the
    // process above the limit. It looks every half second: a page that allocates as fast as it
    // can (about 170 MB/s here) gets little past the limit.
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.9);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.8);
    webkit_memory_pressure_settings_set_poll_interval(memory, 0.5);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    return context;
}

} // namespace

PageSlot::PageSlot(const BatchOptions& options, Events events)
    : options_(options), events_(std::move(events)) {
    MakePane();
}

PageSlot::~PageSlot() {
    timer_.disconnect();
    deferred_.disconnect();
    if (browser_) g_signal_handlers_disconnect_by_data(View(), this);
}

void PageSlot::MakePane() {
    WebKitWebContext* context = FreshContext(options_.page_memory_mb);
    browser_ = std::make_unique<TWebBrowser>(context);
    g_object_unref(context); // the view keeps it
    browser_->set_size_request(options_.pane.width, options_.pane.height);
    policies_ = std::make_unique<HeadlessPolicies>(View());
    browser_->OnDocumentComplete.connect(
        [this](TWebBrowser*, const std::string& uri) { OnDocumentComplete(uri); });
    browser_->OnLoadError.connect(
        [this](const std::string&, const std::string& reason) { OnLoadError(reason); });
    g_signal_connect(
        View(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            try {
                static_cast<PageSlot*>(self)->OnProcessEnded(reason);
            } catch (const std::exception& error) {
                g_warning("%s", error.what());
            }
        }),
        this);
    g_signal_connect(View(), "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                         try {
                             return static_cast<PageSlot*>(self)->OnDecidePolicy(decision, type);
                         } catch (const std::exception& error) {
                             g_warning("%s", error.what());
                             return FALSE;
                         }
                     }),
                     this);
    window_.add(*browser_);
    browser_->show();
    window_.show();
}

// The pane goes with everything its page left running: its page process is ended at once.
void PageSlot::DropPane() {
    g_signal_handlers_disconnect_by_data(View(), this);
    webkit_web_view_terminate_web_process(View());
    window_.remove();
    policies_.reset();
    browser_.reset();
}

void PageSlot::Load(std::size_t index, const PageTask& task) {
    index_ = index;
    task_ = task;
    if (const std::string refusal = AddressRefusal(task.address); !refusal.empty()) {
        events_.page_done(index_, FailedRow(task_.address, refusal));
        BecomeIdle();
        return;
    }
    state_ = State::Loading;
    timer_ = Glib::signal_timeout().connect(
        [this] {
            Fail("No complete page within " + SecondsText(options_.timeout_ms) + " s");
            return false;
        },
        options_.timeout_ms);
    browser_->Navigate(task_.address);
}

// The page may go elsewhere while it loads (a redirect, a script that sends it on): that is how
// it arrives. Once it is complete it stays: the picture is of the page that completed. It never
// opens other windows, nor a local file unless its own address is one.
bool PageSlot::OnDecidePolicy(WebKitPolicyDecision* decision, int type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || state_ != State::Loading) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (IsFileAddress(uri) && !IsFileAddress(task_.address.c_str())) {
        webkit_policy_decision_ignore(decision);
        Fail("The page sent the pane to a local file (file:), which a page from the web may not "
             "open");
        return true;
    }
    return false;
}

void PageSlot::OnDocumentComplete(const std::string& uri) {
    if (state_ != State::Loading) return;
    // A load that ends on the empty page or on none without an error did not load the address (the
    // pane reports a blocked port itself; this is what remains).
    if (uri.empty() || (uri == "about:blank" && !task_.address.starts_with("about:"))) {
        Fail("The engine did not load the address");
        return;
    }
    timer_.disconnect();
    if (options_.delay_ms > 0) {
        state_ = State::Delaying;
        timer_ = Glib::signal_timeout().connect(
            [this] {
                WaitForCapture();
                return false;
            },
            options_.delay_ms);
    } else {
        WaitForCapture();
    }
}

void PageSlot::OnLoadError(const std::string& reason) {
    if (state_ == State::Loading) Fail(reason);
}

void PageSlot::OnProcessEnded(int reason) {
    if (state_ != State::Loading && state_ != State::Delaying && state_ != State::Waiting &&
        state_ != State::Capturing)
        return;
    Fail(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
             ? "The page used more than " + std::to_string(options_.page_memory_mb) + " MB"
             : "The page's process ended unexpectedly");
}

void PageSlot::WaitForCapture() {
    state_ = State::Waiting;
    events_.ready_to_capture(*this);
}

void PageSlot::Capture() {
    if (state_ != State::Waiting) return;
    state_ = State::Capturing;
    try {
        // As the window's Capture does: the page drawn at the pane's size.
        const int width = browser_->ClientWidth(), height = browser_->ClientHeight();
        page_.SetSize(width, height);
        browser_->Document().Draw(page_, {0, 0, width, height},
                                  [this](std::exception_ptr error) { Drawn(error); });
    } catch (const std::exception& error) {
        Fail(error.what());
    }
}

void PageSlot::Drawn(std::exception_ptr error) {
    if (state_ != State::Capturing) return;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            Fail(failure.what());
            return;
        }
    }
    events_.page_drawn(index_, task_, page_);
    Retire();
}

void PageSlot::Fail(const std::string& reason) {
    timer_.disconnect();
    events_.page_done(index_, FailedRow(task_.address, reason));
    Retire();
}

// The page is done: its pane is dropped and a fresh one made for the next page. Not at once: this
// may run inside a handler of the pane's own signals.
void PageSlot::Retire() {
    state_ = State::Retiring;
    timer_.disconnect();
    deferred_.disconnect();
    deferred_ = Glib::signal_idle().connect([this] {
        DropPane();
        MakePane();
        BecomeIdle();
        return false;
    });
}

void PageSlot::BecomeIdle() {
    state_ = State::Idle;
    events_.idle();
}

} // namespace snapvane
