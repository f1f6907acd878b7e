#pragma once

#include "image/bitmap.h"
#include "page/clock.h"
#include "page/navigation_gate.h"
#include "page/page_pane.h"
#include "page/page_row.h"
#include "plan/page_plan.h"
#include "rules/batch_options.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace snapvane {

// A page pane of the batch, never shown: it loads one page after the other and turns each into its
// two files, as the window's Capture and Save would. It answers for every page it is given exactly
// once: with its files, or with why there are none (an address the engine does not load, a load
// error, no complete page in time, a crashed page process, a page over its memory limit, a file
// that cannot be written, an error escaping one of its handlers).
//
// A page's life: it loads, comes to rest, waits the delay, is captured when it is the pane's turn,
// all within the timeout from its request (a page not drawn by then fails), and then the pane
// settles: it replaces the page with the empty page, so that nothing the page
// left running reaches the next page's load, row or picture, and the pane forgets the page. Once
// a page's load is complete it stays where it is: the pane refuses every navigation of the page
// itself that it did not ask for, while the frames in it load freely (DecideNavigation).
//
// The slot drives its pane (PagePane) and hears from it alone, and keeps time with its clock: the
// engine's pane and the main loop in the program, fakes in its tests.
class PageSlot : private PaneListener {
public:
    struct Events {
        // The page is complete and may be captured: call Capture when it is this pane's turn.
        std::function<void(PageSlot&)> ready_to_capture;
        // The page is drawn: what became of it so far (its task, what it answered, how long after
        // its load it was drawn), and the picture. Its files are still to be made.
        std::function<void(std::size_t index, PageOutcome outcome, const Bitmap& page)> page_drawn;
        // The page failed: what became of it, with why.
        std::function<void(std::size_t index, PageOutcome outcome)> page_done;
        // The page's load is over: while it rests, waits its delay or waits to be drawn, it does no
        // work of the pane's own (see HoldsTurn).
        std::function<void()> loaded;
        // The pane can take the next page.
        std::function<void()> idle;
    };
    // Makes the slot's pane, which tells the slot what happens through listener. It may throw: the
    // slot is not made then.
    using PaneMaker = std::function<std::unique_ptr<PagePane>(PaneListener& listener)>;

    // options: the run's; each page is taken as its task's recipe says.
    PageSlot(const BatchOptions& options, Events events, const PaneMaker& make_pane, Clock& clock);
    ~PageSlot() override;
    PageSlot(const PageSlot&) = delete;
    PageSlot& operator=(const PageSlot&) = delete;

    bool Idle() const { return state_ == State::Idle; }
    // Whether a page is under way in the pane, from its load to its drawing; a pane without one is
    // idle or soon will be.
    bool HasPage() const;
    // Whether the pane's page is being loaded or drawn: the work the batch bounds with --jobs. A
    // page resting, waiting its delay or waiting to be drawn only waits.
    bool HoldsTurn() const { return state_ == State::Loading || state_ == State::Capturing; }
    // An error of the events that belongs to no page (the page was answered at once) escapes.
    void Load(std::size_t index, const PageTask& task);
    // Makes a new pane ready for its first page before it is given one: it shows the empty page,
    // so that its engine processes start, and then becomes idle. A page given to it then does not
    // wait for them while it holds its turn.
    void Prepare();
    // Has the page drawn and then hands it on for its files. Does nothing unless the page waits for
    // it. Several panes may be drawing at once.
    void Capture();

private:
    enum class State {
        Idle,
        Loading,    // the page's load is under way, within its time limit
        Resting,    // loaded: waiting for it to come to rest (PagePane::AwaitRest)
        Delaying,   // at rest: the delay
        Waiting,    // ready: waiting for the pane's turn to be drawn
        Capturing,  // being drawn
        Settling,   // going back to the empty page, within settling's time limit
        Forgetting, // the empty page is shown: the pane forgets the page
    };
    // Where settling is.
    struct Settling {
        bool empty_page_asked = false; // the empty page's load was asked for
        bool page_ended = false;       // the page kept going elsewhere: its process was ended
    };

    // What the pane tells.
    void Committed(const std::string& address) override;
    void LoadFinished(const PageFacts& facts) override;
    void LoadFailed(const std::string& reason) override;
    void ProcessEnded(ProcessEnd why) override;
    bool Allows(const PolicyRequest& request) override;
    void Rested() override;
    void RestFailed(const std::string& reason) override;
    void HandlerFailed(std::exception_ptr error) override;

    // call, for the clock: an error escaping it goes where the pane's handlers' errors go.
    std::function<void()> Handler(std::function<void()> call);
    PagePhase Phase() const;
    void LoadTask();
    void Answer(const std::string& reason);
    void TimedOut();
    void WaitForCapture();
    void Drawn(std::exception_ptr error);
    // What became of the page so far, with what its document answered if it had one.
    PageOutcome Outcome(const std::string& failure) const;
    void Fail(const std::string& reason);
    void Settle();
    void AskForEmptyPage(bool end_page);
    void Settled();
    void BecomeIdle();

    const BatchOptions& options_;
    Events events_;
    Clock& clock_;

    State state_ = State::Idle;
    Settling settling_;
    // A document was committed since the pane's own last request (the page's address, or the
    // empty page): a load that an earlier page left behind ends without one.
    bool committed_ = false;
    std::size_t index_ = 0;
    PageTask task_;
    Clock::TimePoint started_; // the load's start
    Clock::TimePoint loaded_;  // its end
    int waited_ms_ = 0;        // from the load to the drawing
    Bitmap page_;              // the page as drawn, reused as the window reuses its page bitmap
    Alarm deadline_;           // the page's time limit, from its request to its picture
    Alarm delay_;              // the end of the delay
    Alarm settle_limit_;       // settling's time limit
    Alarm deferred_;           // the empty page's load, asked for from the loop
    std::unique_ptr<PagePane> pane_;
};

} // namespace snapvane
