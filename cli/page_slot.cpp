#include "cli/page_slot.h"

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

} // namespace

PageSlot::PageSlot(WebKitWebContext* context, const BatchOptions& options, Events events)
    : context_(context), options_(options), events_(std::move(events)),
      handler_error_([this](std::exception_ptr error) { HandlerFailed(error); }) {
    MakePane();
}

PageSlot::~PageSlot() {
    timer_.disconnect();
    deferred_.disconnect();
    if (browser_) g_signal_handler_disconnect(View(), process_handler_);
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
    process_handler_ = g_signal_connect(
        View(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            auto* slot = static_cast<PageSlot*>(self);
            Guarded([=] { slot->OnProcessEnded(reason); }, slot->handler_error_);
        }),
        this);
    window_.add(*browser_);
    browser_->show();
    window_.show();
}

void PageSlot::ReplacePane() {
    g_signal_handler_disconnect(View(), process_handler_);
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
    if (task.address.empty()) {
        state_ = State::Idle;
        events_.page_done(index_, FailedRow(task_.address, "The address is empty"));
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
    Fail(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
             ? "The page's process ended: it used too much memory"
             : "The page's process ended unexpectedly");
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
    if (webkit_web_view_is_loading(View()))
        Settle();
    else
        BecomeIdle();
}

// The pane settles first: an error in giving the row belongs to no page, not to this one again.
void PageSlot::Fail(const std::string& reason) {
    rest_->Stop();
    deferred_.disconnect();
    Settle();
    events_.page_done(index_, FailedRow(task_.address, reason));
}

// Brings the pane back to an empty page before it takes the next one, so that nothing of this
// page (its error page, a load it started itself) is taken for the next.
// An error that escaped one of this pane's handlers fails the page under way with its message, and
// the batch goes on. Between pages it belongs to none: it goes on to the program's error report.
void PageSlot::HandlerFailed(std::exception_ptr error) {
    if (state_ == State::Idle || state_ == State::Settling) std::rethrow_exception(error);
    Fail(MessageOf(error));
}

void PageSlot::Settle() {
    state_ = State::Settling;
    blank_requested_ = committed_ = false;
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

void PageSlot::Settled() {
    timer_.disconnect();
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
