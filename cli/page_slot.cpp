#include "cli/page_slot.h"

#include "rules/page_address.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace snapvane {
namespace {

// How long a pane may take to come back to an empty page after a page: longer, and the pane is
// made anew.
constexpr int kSettleMs = 10000;

std::string SecondsText(int ms) {
    char text[32];
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%d", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%.3g", ms / 1000.0);
    return text;
}

std::string MessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return {};
    }
}

ReportRow FailedRow(const std::string& address, const std::string& reason) {
    ReportRow row;
    row.url = address;
    row.error = reason.empty() ? "Unknown error" : reason;
    return row;
}

constexpr const char* kSentToFile = "A page from the web may not open a local file (file:)";

bool IsFileAddress(const char* uri) {
    return uri && g_ascii_strncasecmp(uri, "file:", 5) == 0;
}

// An engine context for one pane: a network session that keeps nothing on disk, and page processes
// that the engine ends when they use more than memory_mb.
WebKitWebContext* PaneContext(int memory_mb) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, static_cast<guint>(memory_mb));
    // The engine ends the process above the limit, and frees what it can from 80 % and, harder,
    // from 90 % of it on. It looks every half second: a page that allocates as fast as it can
    // gets little past the limit.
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
    : options_(options), events_(std::move(events)), context_(PaneContext(options.page_memory_mb)),
      cancel_(g_cancellable_new()),
      handler_error_([this](std::exception_ptr error) { HandlerFailed(error); }) {
    MakePane();
}

PageSlot::~PageSlot() {
    timer_.disconnect();
    deferred_.disconnect();
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (browser_) g_signal_handlers_disconnect_by_data(View(), this);
    window_.remove();
    rest_.reset();
    policies_.reset();
    browser_.reset();
    g_object_unref(context_);
}

void PageSlot::MakePane() {
    browser_ = std::make_unique<TWebBrowser>(context_);
    browser_->set_size_request(options_.pane.width, options_.pane.height);
    browser_->HandlerError = handler_error_;
    policies_ = std::make_unique<HeadlessPolicies>(View());
    rest_ = std::make_unique<RestWatcher>(View(), options_);
    browser_->OnDocumentComplete.connect(
        [this](TWebBrowser*, const std::string& uri) { OnDocumentComplete(uri); });
    browser_->OnNavigateComplete2.connect(
        [this](TWebBrowser*, const std::string& uri) { OnNavigateComplete(uri); });
    browser_->OnLoadError.connect(
        [this](const std::string&, const std::string& reason) { OnLoadError(reason); });
    g_signal_connect(
        View(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            auto* slot = static_cast<PageSlot*>(self);
            Guarded([=] { slot->OnProcessEnded(reason); }, slot->handler_error_);
        }),
        this);
    g_signal_connect(View(), "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                         auto* slot = static_cast<PageSlot*>(self);
                         return Guarded(
                             [=]() -> gboolean { return slot->OnDecidePolicy(decision, type); },
                             slot->handler_error_);
                     }),
                     this);
    // A user and password in an address the page asks for (its own, a frame's, an image's) may
    // stay in the network session for other addresses of that server.
    g_signal_connect(View(), "resource-load-started",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request,
                                    gpointer self) {
                         const char* uri = webkit_uri_request_get_uri(request);
                         if (uri && AddressForShow(uri) != uri)
                             static_cast<PageSlot*>(self)->session_has_login_ = true;
                     }),
                     this);
    window_.add(*browser_);
    browser_->show();
    window_.show();
}

void PageSlot::ReplacePane() {
    g_signal_handlers_disconnect_by_data(View(), this);
    webkit_web_view_terminate_web_process(View());
    window_.remove();
    rest_.reset();
    policies_.reset();
    browser_.reset();
    MakePane();
}

void PageSlot::Load(std::size_t index, const PageTask& task) {
    index_ = index;
    task_ = task;
    state_ = State::Loading; // an error from here on is this page's
    Guarded([this] { LoadTask(); }, handler_error_);
}

void PageSlot::LoadTask() {
    const PageTask& task = task_;
    if (AddressForShow(task.address) != task.address) session_has_login_ = true;
    if (const std::string refusal = AddressRefusal(task.address); !refusal.empty()) {
        state_ = State::Idle;
        events_.page_done(index_, FailedRow(task_.address, refusal));
        BecomeIdle();
        return;
    }
    // Going to a part of the document the pane shows loads nothing, and so never completes: an
    // address with a part goes from the empty page.
    const char* shown = webkit_web_view_get_uri(View());
    if (task.address.find('#') != std::string::npos && shown && *shown &&
        std::string(shown) != "about:blank") {
        load_after_settling_ = true;
        Settle();
        return;
    }
    StartLoading();
}

void PageSlot::StartLoading() {
    state_ = State::Loading;
    committed_ = false;
    started_ = std::chrono::steady_clock::now();
    timer_ = Glib::signal_timeout().connect(
        [this] {
            Guarded(
                [this] {
                    Fail("No complete page within " + SecondsText(options_.timeout_ms) + " s");
                    // A page that never completes may keep its process busy for good.
                    webkit_web_view_terminate_web_process(View());
                },
                handler_error_);
            return false;
        },
        options_.timeout_ms);
    browser_->Navigate(task_.address);
}

// While its load is under way the page may go elsewhere (a redirect, a script sending it on): that
// is how it arrives, unless it goes to a local file and its own address is not one. Once it is
// complete the page stays where it is, and its frames go where they like (an embed inserted or
// given its address after the load, a lazy frame coming into view), though never to a local file
// or an empty page (the main frame's way there asks nothing more). A navigation does not say
// whose it is: the main frame's is turned away at its response, which does. While the pane
// settles only the empty page loads. No page opens another window.
bool PageSlot::OnDecidePolicy(WebKitPolicyDecision* decision, int type) {
    const bool complete = state_ != State::Loading && state_ != State::Settling;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        if (!complete || !webkit_response_policy_decision_is_main_frame_main_resource(
                             WEBKIT_RESPONSE_POLICY_DECISION(decision)))
            return false;
        webkit_policy_decision_ignore(decision);
        return true;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string address = uri ? uri : "";
    if (state_ == State::Loading && IsFileAddress(uri) && !IsFileAddress(task_.address.c_str())) {
        webkit_policy_decision_ignore(decision);
        Fail(kSentToFile);
        return true;
    }
    if (state_ == State::Loading || (state_ == State::Settling && address == "about:blank"))
        return false;
    if (complete && !IsFileAddress(uri) && !address.starts_with("about:")) return false;
    webkit_policy_decision_ignore(decision);
    if (state_ == State::Settling && !page_stopped_) {
        // A page that goes on sending itself elsewhere keeps the empty page from loading: its
        // process is ended and the empty page loads in a new one. Not at once: this runs inside a
        // handler of the engine's signals.
        page_stopped_ = true;
        deferred_.disconnect();
        deferred_ = Glib::signal_idle().connect([this] {
            webkit_web_view_terminate_web_process(View());
            blank_requested_ = true;
            webkit_web_view_load_uri(View(), "about:blank");
            return false;
        });
    }
    return true;
}

void PageSlot::OnNavigateComplete(const std::string& uri) {
    if (state_ == State::Loading || (state_ == State::Settling && blank_requested_))
        committed_ = !uri.empty();
    rest_->DocumentCommitted();
}

// Only a document that was committed after this pane's own request counts: a load that an earlier
// page left behind ends without one.
void PageSlot::OnDocumentComplete(const std::string& uri) {
    if (!committed_) return;
    if (state_ == State::Settling) {
        if (blank_requested_ && uri == "about:blank" && !webkit_web_view_is_loading(View()))
            Settled();
        return;
    }
    if (state_ != State::Loading) return;
    // A load that ends on the empty page or on none without an error did not load the address (the
    // pane reports a blocked port itself; this is what remains, such as a page sending itself
    // away).
    if (uri.empty() || (uri == "about:blank" && !task_.address.starts_with("about:"))) {
        Fail("The engine did not load the address");
        return;
    }
    timer_.disconnect();
    loaded_ = std::chrono::steady_clock::now();
    state_ = State::Resting;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(loaded_ - started_).count();
    // The watcher may call back from the engine's signals or a timer: errors go to this page.
    rest_->Wait(
        options_.timeout_ms - static_cast<int>(spent),
        [this] { Guarded([this] { Rested(); }, handler_error_); },
        [this](const std::string& reason) { Guarded([&] { Fail(reason); }, handler_error_); });
}

// The page may be taken, after the delay.
void PageSlot::Rested() {
    if (options_.delay_ms > 0) {
        state_ = State::Delaying;
        timer_ = Glib::signal_timeout().connect(
            [this] {
                Guarded([this] { WaitForCapture(); }, handler_error_);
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
    if (state_ != State::Loading && state_ != State::Resting && state_ != State::Delaying &&
        state_ != State::Waiting)
        return;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        Fail("The page used more than " + std::to_string(options_.page_memory_mb) + " MB");
    else if (state_ == State::Loading && !committed_ && !IsFileAddress(task_.address.c_str()))
        // What the engine does, without a word, when a page from the web redirects to a local file.
        Fail("The page's process ended before the page arrived, as it does when a page from the "
             "web redirects to a local file (file:)");
    else
        Fail("The page's process ended unexpectedly");
}

void PageSlot::WaitForCapture() {
    state_ = State::Waiting;
    events_.ready_to_capture(*this);
}

void PageSlot::Capture() {
    if (state_ != State::Waiting) return;
    state_ = State::Capturing;
    waited_ms_ = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - loaded_)
                                      .count());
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
        Fail(MessageOf(error));
        return;
    }
    events_.page_drawn(index_, task_, page_, waited_ms_);
    Settle();
}

// The pane settles first: an error in giving the row belongs to no page, not to this one again.
void PageSlot::Fail(const std::string& reason) {
    rest_->Stop();
    deferred_.disconnect();
    Settle();
    events_.page_done(index_, FailedRow(task_.address, reason));
}

// An error that escaped one of this pane's handlers fails the page under way with its message, and
// the batch goes on. Between pages it belongs to none: it goes on to the program's error report.
void PageSlot::HandlerFailed(std::exception_ptr error) {
    if (state_ == State::Idle || state_ == State::Settling) std::rethrow_exception(error);
    Fail(MessageOf(error));
}

// Brings the pane back to an empty page before it takes the next one, so that nothing of this
// page (its error page, a load it started itself, its scripts and timers) reaches the next.
void PageSlot::Settle() {
    state_ = State::Settling;
    blank_requested_ = committed_ = page_stopped_ = false;
    timer_.disconnect();
    // A page process that stopped answering (a script that never ends) is ended: the empty page
    // then loads in a new one.
    if (!webkit_web_view_get_is_web_process_responsive(View()))
        webkit_web_view_terminate_web_process(View());
    // Not at once: this may run inside a handler of the engine's signals.
    deferred_ = Glib::signal_idle().connect([this] {
        blank_requested_ = true;
        webkit_web_view_load_uri(View(), "about:blank");
        return false;
    });
    timer_ = Glib::signal_timeout().connect(
        [this] {
            deferred_.disconnect();
            Guarded(
                [this] {
                    ReplacePane();
                    Settled();
                },
                handler_error_);
            return false;
        },
        kSettleMs);
}

// The empty page is shown: the network session forgets what the page left in it.
void PageSlot::Settled() {
    timer_.disconnect();
    blank_requested_ = false;
    // The engine forgets cookies, storage and caches on request, but has no request for the
    // logins of its session: after a page that used one the session goes with its context.
    if (session_has_login_) {
        session_has_login_ = false;
        g_object_unref(context_);
        context_ = PaneContext(options_.page_memory_mb);
        deferred_ = Glib::signal_idle().connect([this] {
            ReplacePane();
            Forgotten();
            return false;
        });
        return;
    }
    webkit_website_data_manager_clear(
        webkit_web_context_get_website_data_manager(context_), WEBKIT_WEBSITE_DATA_ALL, 0, cancel_,
        +[](GObject* manager, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                     &error);
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error) g_error_free(error);
            if (cancelled) return; // the pane is gone
            auto* slot = static_cast<PageSlot*>(self);
            Guarded([=] { slot->Forgotten(); }, slot->handler_error_);
        },
        this);
}

void PageSlot::Forgotten() {
    if (!load_after_settling_) {
        BecomeIdle();
        return;
    }
    load_after_settling_ = false;
    state_ = State::Loading; // so that nothing else counts meanwhile
    committed_ = false;
    deferred_ = Glib::signal_idle().connect([this] {
        Guarded([this] { StartLoading(); }, handler_error_);
        return false;
    });
}

void PageSlot::BecomeIdle() {
    state_ = State::Idle;
    events_.idle();
}

} // namespace snapvane
