#include "page/page_slot.h"

#include "rules/page_address.h"
#include "rules/seconds_text.h"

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

int MillisecondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

} // namespace

PageSlot::PageSlot(const BatchOptions& options, Events events, const PaneMaker& make_pane,
                   Clock& clock)
    : options_(options), events_(std::move(events)), clock_(clock), pane_(make_pane(*this)) {}

PageSlot::~PageSlot() {
    deadline_.Cancel();
    delay_.Cancel();
    settle_limit_.Cancel();
    deferred_.Cancel();
    pane_.reset(); // before anything its handlers use goes
}

std::function<void()> PageSlot::Handler(std::function<void()> call) {
    return [this, call = std::move(call)] {
        try {
            call();
        } catch (...) {
            HandlerFailed(std::current_exception());
        }
    };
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
    Handler([this] { LoadTask(); })();
}

void PageSlot::LoadTask() {
    if (const std::string refusal =
            task_.refusal.empty() ? AddressRefusal(task_.recipe.address) : task_.refusal;
        !refusal.empty()) {
        Answer(refusal);
        return;
    }
    committed_ = false;
    started_ = clock_.Now();
    // One time limit for the whole page: the load, the rest, the wait for --wait-for, the delay
    // and the drawing all lie within it.
    deadline_ = clock_.After(task_.recipe.timeout_ms, Handler([this] { TimedOut(); }));
    try {
        pane_->Load(task_);
    } catch (const std::exception& error) {
        deadline_.Cancel();
        Answer(error.what());
    }
}

// The page's time is up before it was drawn: it fails, saying what it was still waiting for.
void PageSlot::TimedOut() {
    const std::string limit = SecondsText(task_.recipe.timeout_ms) + " s";
    switch (state_) {
    case State::Loading:
        Fail("No complete page within " + limit);
        // A page that never completes may keep its process busy for good.
        pane_->EndProcess();
        return;
    case State::Resting:
        if (!task_.recipe.wait_for.empty() && !pane_->ConditionMet()) {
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
        pane_->CancelDrawing();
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
    events_.page_done(index_, {.task = task_, .failure = reason});
    BecomeIdle();
}

bool PageSlot::Allows(const PolicyRequest& request) {
    switch (DecideNavigation(Phase(), request, task_.recipe.address, settling_.page_ended)) {
    case Verdict::Follow:
        return true;
    case Verdict::Refuse:
        return false;
    case Verdict::RefuseAsFile:
        Fail("A page from the web may not open a local file (file:)");
        return false;
    case Verdict::RefuseAndEnd:
        AskForEmptyPage(true);
        return false;
    }
    return false;
}

void PageSlot::Committed(const std::string& address) {
    if (state_ == State::Loading || (state_ == State::Settling && settling_.empty_page_asked))
        committed_ = !address.empty();
}

void PageSlot::LoadFinished(const PageFacts& facts) {
    if (!committed_) return;
    const std::string& uri = facts.address;
    if (state_ == State::Settling) {
        if (settling_.empty_page_asked && uri == "about:blank" && !pane_->Loading()) Settled();
        return;
    }
    if (state_ != State::Loading) return;
    // A load that ends on the empty page or on none without an error did not load the address (the
    // pane reports a blocked port itself; this is what remains, such as a page sending itself
    // away).
    if (uri.empty() || (uri == "about:blank" && !task_.recipe.address.starts_with("about:"))) {
        Fail("The engine did not load the address");
        return;
    }
    // It sent itself elsewhere while it loaded: the page is what arrives there.
    if (facts.left_before_load) {
        if (!facts.going_on)
            Fail("The page sent itself elsewhere before its load was over, where the engine would "
                 "not go (a page from the web may not open a local file, file:)");
        return;
    }
    loaded_ = clock_.Now();
    state_ = State::Resting;
    if (events_.loaded) events_.loaded();
    pane_->AwaitRest(task_.recipe.timeout_ms - MillisecondsBetween(started_, loaded_));
}

// The page may be taken, after the delay.
void PageSlot::Rested() {
    if (state_ != State::Resting) return;
    if (task_.recipe.delay_ms > 0) {
        state_ = State::Delaying;
        delay_ = clock_.After(task_.recipe.delay_ms, Handler([this] { WaitForCapture(); }));
    } else {
        WaitForCapture();
    }
}

void PageSlot::RestFailed(const std::string& reason) {
    if (state_ == State::Resting) Fail(reason);
}

void PageSlot::LoadFailed(const std::string& reason) {
    if (state_ == State::Loading) Fail(reason);
}

// While it is drawn, the drawing says what became of the page. A process the pane ended itself
// (a page past its time limit, one that stopped answering or kept going elsewhere while settling)
// is no news: the engine may tell of it only once the next page is under way.
void PageSlot::ProcessEnded(ProcessEnd why) {
    if (!HasPage() || state_ == State::Capturing || why == ProcessEnd::EndedByPane) return;
    if (why == ProcessEnd::OverMemoryLimit)
        Fail("The page used more than " + std::to_string(options_.page_memory_mb) + " MB");
    else if (state_ == State::Loading && !committed_ && !IsFileAddress(task_.recipe.address))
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
    waited_ms_ = MillisecondsBetween(loaded_, clock_.Now());
    try {
        // As the window's Capture does: the page drawn at the pane's size.
        pane_->Draw(page_, [this](std::exception_ptr error) { Drawn(error); });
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
    PageOutcome outcome = Outcome("");
    outcome.waited_ms = waited_ms_;
    events_.page_drawn(index_, std::move(outcome), page_);
    Settle();
}

PageOutcome PageSlot::Outcome(const std::string& failure) const {
    PageOutcome outcome{.task = task_, .failure = failure};
    // Before its document is committed, the pane still shows what was there before the page.
    if (committed_ && HasPage()) outcome.facts = pane_->Facts();
    return outcome;
}

// The pane settles first: an error in giving the row belongs to no page, not to this one again.
void PageSlot::Fail(const std::string& reason) {
    PageOutcome outcome = Outcome(reason);
    pane_->StopRest();
    deferred_.Cancel();
    Settle();
    events_.page_done(index_, std::move(outcome));
}

// An error that escaped one of this pane's handlers fails the page under way with its message, and
// the batch goes on. Between pages it belongs to none: it goes on to the program's error report.
void PageSlot::HandlerFailed(std::exception_ptr error) {
    if (!HasPage()) std::rethrow_exception(error);
    Fail(MessageOf(error));
}

// As after a page: the empty page's load starts the processes, and the pane's first forgetting
// reaches its network process.
void PageSlot::Prepare() {
    if (state_ == State::Idle) Settle();
}

// Brings the pane back to an empty page before it takes the next one, so that nothing of this
// page (its error page, a load it started itself, its scripts and timers) reaches the next.
void PageSlot::Settle() {
    state_ = State::Settling;
    settling_ = {};
    committed_ = false;
    deadline_.Cancel();
    delay_.Cancel();
    // A page process that stopped answering (a script that never ends) is ended: the empty page
    // then loads in a new one.
    if (!pane_->Responsive()) pane_->EndProcess();
    AskForEmptyPage(false);
    // Too long, and the pane is made anew; settling is over either way, and an error in making it
    // anew, which belongs to no page, goes on once it is.
    settle_limit_ = clock_.After(kSettleMs, [this] {
        deferred_.Cancel();
        std::exception_ptr renewing;
        try {
            pane_->Renew();
        } catch (...) {
            renewing = std::current_exception();
        }
        Settled();
        if (renewing) std::rethrow_exception(renewing);
    });
}

// Not at once: this runs inside a handler of the engine's signals. end_page: the page's process is
// ended first, and the empty page loads in a new one.
void PageSlot::AskForEmptyPage(bool end_page) {
    if (end_page) settling_.page_ended = true;
    deferred_ = clock_.Soon(Handler([this, end_page] {
        if (end_page) pane_->EndProcess();
        settling_.empty_page_asked = true;
        pane_->ShowEmptyPage();
    }));
}

// The empty page is shown: the pane forgets what the page left in it.
void PageSlot::Settled() {
    settle_limit_.Cancel();
    deferred_.Cancel();
    settling_ = {};
    state_ = State::Forgetting;
    pane_->Forget([this] { BecomeIdle(); });
}

void PageSlot::BecomeIdle() {
    state_ = State::Idle;
    events_.idle();
}

} // namespace snapvane
