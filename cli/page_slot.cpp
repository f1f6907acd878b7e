#include "cli/page_slot.h"

#include "rules/page_address.h"
#include "rules/time_limit_text.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

namespace snapvane {
namespace {

// How long a pane may take to come back to an empty page after a page: longer, and the pane is
// made anew.
constexpr int kSettleMs = 10000;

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

bool IsFileAddress(const std::string& address) {
    return g_ascii_strncasecmp(address.c_str(), "file:", 5) == 0;
}

} // namespace

PageSlot::PageSlot(const BatchOptions& options, Events events)
    : options_(options), events_(std::move(events)),
      handler_error_([this](std::exception_ptr error) { HandlerFailed(error); }) {
    pane_ = std::make_unique<PaneContext>(
        options, handler_error_,
        PaneContext::Owner{[this](TWebBrowser& browser) { Attach(browser); },
                           [this](TWebBrowser& browser) { Detach(browser); }});
}

PageSlot::~PageSlot() {
    deadline_.disconnect();
    timer_.disconnect();
    deferred_.disconnect();
    pane_.reset(); // it lets go of its view through Detach: before anything Detach uses goes
}

// A view of the pane is made (the first, or a new one): the page's life follows it.
void PageSlot::Attach(TWebBrowser& browser) {
    WebKitWebView* view = browser.WebView();
    rest_ = std::make_unique<RestWatcher>(view, options_);
    browser.OnDocumentComplete.connect(
        [this](TWebBrowser*, const std::string& uri) { OnDocumentComplete(uri); });
    browser.OnNavigateComplete2.connect(
        [this](TWebBrowser*, const std::string& uri) { OnNavigateComplete(uri); });
    browser.OnLoadError.connect(
        [this](const std::string&, const std::string& reason) { OnLoadError(reason); });
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            auto* slot = static_cast<PageSlot*>(self);
            Guarded([=] { slot->OnProcessEnded(reason); }, slot->handler_error_);
        }),
        this);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                         auto* slot = static_cast<PageSlot*>(self);
                         return Guarded(
                             [=]() -> gboolean { return slot->OnDecidePolicy(decision, type); },
                             slot->handler_error_);
                     }),
                     this);
}

void PageSlot::Detach(TWebBrowser& browser) {
    g_signal_handlers_disconnect_by_data(browser.WebView(), this);
    rest_.reset();
}

bool PageSlot::HasPage() const {
    return state_ == State::Loading || state_ == State::Resting || state_ == State::Delaying ||
           state_ == State::Waiting || state_ == State::Capturing;
}

PagePhase PageSlot::Phase() const {
    if (state_ == State::Loading) return PagePhase::Loading;
    if (state_ == State::Settling) return PagePhase::Settling;
    return PagePhase::Complete;
}

void PageSlot::Load(std::size_t index, const PageTask& task) {
    index_ = index;
    task_ = task;
    state_ = State::Loading; // an error from here on is this page's
    Guarded([this] { LoadTask(); }, handler_error_);
}

void PageSlot::LoadTask() {
    pane_->NoteAddress(task_.address);
    if (const std::string refusal = AddressRefusal(task_.address); !refusal.empty()) {
        Answer(refusal);
        return;
    }
    // The pane has no view only when making one failed after the last page: it tries again.
    if (!pane_->HasView()) {
        try {
            pane_->EnsureView();
        } catch (const std::exception& error) {
            Answer(error.what());
            return;
        }
    }
    committed_ = false;
    started_ = std::chrono::steady_clock::now();
    // One time limit for the whole page: the load, the rest, the wait for --wait-for, the delay
    // and the drawing all lie within it.
    deadline_ = Glib::signal_timeout().connect(
        [this] {
            Guarded([this] { TimedOut(); }, handler_error_);
            return false;
        },
        options_.timeout_ms);
    rest_->NewPage();
    pane_->Browser().Navigate(task_.address);
}

// The page's time is up before it was drawn: it fails, saying what it was still waiting for.
void PageSlot::TimedOut() {
    const std::string limit = TimeLimitText(options_.timeout_ms);
    switch (state_) {
    case State::Loading:
        Fail("No complete page within " + limit);
        // A page that never completes may keep its process busy for good.
        webkit_web_view_terminate_web_process(View());
        return;
    case State::Resting:
        if (!options_.wait_for.empty() && !rest_->ConditionMet()) {
            Fail("The page's --wait-for expression was not true within " + limit);
        } else {
            Fail("The page did not come to rest within " + limit + " of its request");
        }
        return;
    case State::Delaying:
        Fail("The page's --delay was not over within " + limit + " of its request");
        return;
    case State::Capturing:
        // The engine's answer, when it comes, is for nobody.
        pane_->Browser().CancelDrawing();
        [[fallthrough]];
    case State::Waiting:
        Fail("The page was not drawn within " + limit + " of its request");
        return;
    default:
        return;
    }
}

// The page fails before the pane has done anything with it.
void PageSlot::Answer(const std::string& reason) {
    state_ = State::Idle;
    events_.page_done(index_, FailedRow(task_.address, reason));
    BecomeIdle();
}

bool PageSlot::OnDecidePolicy(WebKitPolicyDecision* decision, int type) {
    switch (DecideNavigation(Phase(), ReadPolicyRequest(decision, type), task_.address,
                             settling_.page_ended)) {
    case Verdict::Follow:
        return false;
    case Verdict::Refuse:
        break;
    case Verdict::RefuseAsFile:
        webkit_policy_decision_ignore(decision);
        Fail("A page from the web may not open a local file (file:)");
        return true;
    case Verdict::RefuseAndEnd:
        webkit_policy_decision_ignore(decision);
        AskForEmptyPage(true);
        return true;
    }
    webkit_policy_decision_ignore(decision);
    return true;
}

void PageSlot::OnNavigateComplete(const std::string& uri) {
    if (state_ == State::Loading || (state_ == State::Settling && settling_.empty_page_asked))
        committed_ = !uri.empty();
    rest_->DocumentCommitted();
}

void PageSlot::OnDocumentComplete(const std::string& uri) {
    if (!committed_) return;
    if (state_ == State::Settling) {
        if (settling_.empty_page_asked && uri == "about:blank" &&
            !webkit_web_view_is_loading(View()))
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
    loaded_ = std::chrono::steady_clock::now();
    state_ = State::Resting;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(loaded_ - started_).count();
    if (events_.loaded) events_.loaded();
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

// While it is drawn, the drawing says what became of the page. A process the pane ended itself
// (a page past its time limit, one that stopped answering or kept going elsewhere while settling)
// is no news: the engine may tell of it only once the next page is under way.
void PageSlot::OnProcessEnded(int reason) {
    if (!HasPage() || state_ == State::Capturing || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        Fail("The page used more than " + std::to_string(options_.page_memory_mb) + " MB");
    else if (state_ == State::Loading && !committed_ && !IsFileAddress(task_.address))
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
        TWebBrowser& browser = pane_->Browser();
        const int width = browser.ClientWidth(), height = browser.ClientHeight();
        page_.SetSize(width, height);
        browser.Document().Draw(page_, {0, 0, width, height},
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
    if (!HasPage()) std::rethrow_exception(error);
    Fail(MessageOf(error));
}

// As after a page: the empty page's load starts the processes, and the engine context's first
// forgetting reaches its network process.
void PageSlot::Prepare() {
    if (state_ == State::Idle) Settle();
}

// Brings the pane back to an empty page before it takes the next one, so that nothing of this
// page (its error page, a load it started itself, its scripts and timers) reaches the next.
void PageSlot::Settle() {
    state_ = State::Settling;
    settling_ = {};
    committed_ = false;
    deadline_.disconnect();
    timer_.disconnect();
    // A page process that stopped answering (a script that never ends) is ended: the empty page
    // then loads in a new one.
    if (!webkit_web_view_get_is_web_process_responsive(View()))
        webkit_web_view_terminate_web_process(View());
    AskForEmptyPage(false);
    // Too long, and the pane is made anew; settling is over either way.
    timer_ = Glib::signal_timeout().connect(
        [this] {
            deferred_.disconnect();
            Guarded([this] { pane_->ReplaceView(); }, handler_error_);
            Guarded([this] { Settled(); }, handler_error_);
            return false;
        },
        kSettleMs);
}

// Not at once: this runs inside a handler of the engine's signals. end_page: the page's process is
// ended first, and the empty page loads in a new one.
void PageSlot::AskForEmptyPage(bool end_page) {
    if (end_page) settling_.page_ended = true;
    deferred_.disconnect();
    deferred_ = Glib::signal_idle().connect([this, end_page] {
        if (end_page) webkit_web_view_terminate_web_process(View());
        settling_.empty_page_asked = true;
        webkit_web_view_load_uri(View(), "about:blank");
        return false;
    });
}

// The empty page is shown: the engine context forgets what the page left in it.
void PageSlot::Settled() {
    timer_.disconnect();
    deferred_.disconnect();
    settling_ = {};
    state_ = State::Forgetting;
    pane_->Forget([this] { BecomeIdle(); });
}

void PageSlot::BecomeIdle() {
    state_ = State::Idle;
    events_.idle();
}

} // namespace snapvane
