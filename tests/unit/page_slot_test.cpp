// A batch page's life over a pane and a clock of the test's own: the engine's signals in the orders
// the engine has been seen to give them, late and out of order among them, and what the slot then
// asks of its pane and answers for the page. The same life over the real engine: the batch's GUI
// tests.
#include "page/page_slot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapvane {
namespace {

// A clock the test moves: calls due are made in the order of their time, then of their asking.
class TestClock : public Clock {
public:
    explicit TestClock(std::vector<std::string>& log) : log_(log) {}
    TimePoint Now() const override { return now_; }
    Alarm After(int ms, std::function<void()> call) override {
        return Add(now_ + std::chrono::milliseconds(ms), std::move(call));
    }
    Alarm Soon(std::function<void()> call) override { return Add(now_, std::move(call)); }

    // Makes every call due within ms, each at its time, and ends ms later. An error escaping a
    // call goes to the program's error report, here the log.
    void Advance(int ms) {
        const TimePoint end = now_ + std::chrono::milliseconds(ms);
        for (;;) {
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->second.at <= end &&
                    (next == pending_.end() || it->second.at < next->second.at))
                    next = it;
            if (next == pending_.end()) break;
            now_ = std::max(now_, next->second.at);
            const std::function<void()> call = std::move(next->second.call);
            pending_.erase(next);
            try {
                call();
            } catch (const std::exception& error) {
                log_.push_back(std::string("stray: ") + error.what());
            }
        }
        now_ = end;
    }

private:
    struct Pending {
        TimePoint at;
        std::function<void()> call;
    };
    Alarm Add(TimePoint at, std::function<void()> call) {
        const std::uint64_t id = next_id_++;
        pending_[id] = {at, std::move(call)};
        return Alarm([this, id] { pending_.erase(id); });
    }

    std::vector<std::string>& log_;
    TimePoint now_{};
    std::uint64_t next_id_ = 0; // in the order of asking
    std::map<std::uint64_t, Pending> pending_;
};

// A pane that logs what it is asked, and tells its listener what the test says the engine did,
// guarded as the engine's pane guards its signals.
class FakePane : public PagePane {
public:
    FakePane(PaneListener& listener, std::vector<std::string>& log)
        : listener_(listener), log_(log) {}

    void Load(const PageTask& task) override {
        if (no_view) throw std::runtime_error("No view today");
        log_.push_back("load " + task.recipe.address);
        loading_ = true;
    }
    void AwaitRest(int time_left_ms) override {
        log_.push_back("await rest " + std::to_string(time_left_ms));
        awaiting_rest_ = true;
    }
    // Only a watch still under way has anything to stop: one that answered stopped itself.
    void StopRest() override {
        if (std::exchange(awaiting_rest_, false)) log_.push_back("stop rest");
    }
    bool ConditionMet() const override { return false; }
    void Draw(Bitmap& page, Drawn done) override {
        log_.push_back("draw");
        page.SetSize(8, 6);
        drawing_ = std::move(done);
    }
    void CancelDrawing() override {
        log_.push_back("cancel drawing");
        drawing_ = {};
    }
    PageFacts Facts() const override { return facts_; }
    bool Loading() const override { return loading_; }
    bool Responsive() const override { return responsive; }
    void EndProcess() override {
        log_.push_back("end process");
        responsive = true;
    }
    void ShowEmptyPage() override {
        log_.push_back("empty page");
        loading_ = true;
    }
    void Renew() override {
        log_.push_back("renew");
        if (no_view) throw std::runtime_error("No view today");
    }
    void Forget(std::function<void()> done) override {
        log_.push_back("forget");
        forgetting_ = std::move(done);
    }

    // One step of the engine's, in the test's words (see Story).
    void Engine(const std::string& what, const std::string& text) {
        Tell([&] {
            if (what == "commit") {
                facts_ = PageFacts();
                facts_.address = text;
                listener_.Committed(text);
            } else if (what == "finish" || what == "finish*") {
                loading_ = what == "finish*"; // finish*: another load is still under way
                listener_.LoadFinished(PageFacts{text});
            } else if (what == "left" || what == "left-on") {
                // Its load event never ran; left-on: the engine was let go elsewhere since.
                listener_.LoadFinished(PageFacts{text, true, what == "left-on"});
            } else if (what == "answer") {
                // "answer STATUS TITLE": what the document shown answered, as the pane knows it.
                facts_.http_status = std::stoi(text);
                facts_.title = text.substr(text.find(' ') + 1);
            } else if (what == "fail") {
                listener_.LoadFailed(text);
            } else if (what == "crash" || what == "memory" || what == "ended") {
                listener_.ProcessEnded(what == "crash"    ? ProcessEnd::Crashed
                                       : what == "memory" ? ProcessEnd::OverMemoryLimit
                                                          : ProcessEnd::EndedByPane);
            } else if (what == "go" || what == "response") {
                PolicyRequest request;
                request.kind =
                    what == "go" ? PolicyRequest::Kind::Navigation : PolicyRequest::Kind::Response;
                request.address = text;
                request.main_frame = true;
                log_.push_back(std::string(listener_.Allows(request) ? "allowed " : "refused ") +
                               what + " " + text);
            } else if (what == "rest") {
                awaiting_rest_ = false;
                listener_.Rested();
            } else if (what == "rest-failed") {
                awaiting_rest_ = false;
                listener_.RestFailed(text);
            } else if (what == "drawn" || what == "draw-failed") {
                if (!drawing_) return log_.push_back("(nothing being drawn)");
                const Drawn done = std::exchange(drawing_, {});
                done(what == "drawn" ? nullptr : std::make_exception_ptr(std::runtime_error(text)));
            } else if (what == "handler-fails") {
                // An error escaping the pane's own handler of one of the engine's signals.
                throw std::runtime_error(text);
            } else if (what == "forgotten") {
                if (!forgetting_) return log_.push_back("(nothing being forgotten)");
                std::exchange(forgetting_, {})();
            } else {
                ADD_FAILURE() << "no such step: " << what;
            }
        });
    }

    bool no_view = false;   // the view cannot be made
    bool responsive = true; // the page's process answers

private:
    void Tell(const std::function<void()>& event) {
        try {
            try {
                event();
            } catch (...) {
                listener_.HandlerFailed(std::current_exception());
            }
        } catch (const std::exception& error) {
            log_.push_back(std::string("stray: ") + error.what());
        }
    }

    PaneListener& listener_;
    std::vector<std::string>& log_;
    bool loading_ = false;
    bool awaiting_rest_ = false; // asked to wait for rest, and not answered or stopped since
    PageFacts facts_;
    Drawn drawing_;
    std::function<void()> forgetting_;
};

constexpr const char* kPage = "http://h/a.html";
constexpr const char* kSettle = "commit about:blank; finish about:blank; forgotten";

struct Case {
    const char* name;
    // Steps, separated by "; ": "load ADDRESS" (the next page), "prepare", "wait MS", "hang" (the
    // page's process stops answering), "no view" (the pane's view cannot be made), "throw when
    // ready|drawn|idle" (the slot's owner fails there once), or one of the engine's (FakePane).
    // After each step the loop makes the calls due at once.
    std::string steps;
    // What the pane was asked, what the slot answered ("row N: ..."), what the engine was told
    // ("allowed"/"refused"), the slot idle again, and errors that went to the program's report.
    std::vector<std::string> log;
    BatchOptions options = {};
};

// Runs c's steps over a slot with a fake pane and the test's clock, and gives its log.
std::vector<std::string> Story(const Case& c) {
    std::vector<std::string> log;
    TestClock clock(log);
    FakePane* pane = nullptr;
    std::string throw_when;
    std::size_t next = 0;
    PageSlot::Events slot_events;
    slot_events.ready_to_capture = [&](PageSlot& slot) {
        if (throw_when == "ready") {
            throw_when.clear();
            throw std::runtime_error("Not when ready");
        }
        slot.Capture();
    };
    // What the page answered, when the pane knew of a status.
    auto answered = [](const PageFacts& facts) {
        if (facts.http_status == 0) return std::string();
        return ", answered " + std::to_string(facts.http_status) + " " + facts.title + " at " +
               facts.address;
    };
    slot_events.page_drawn = [&](std::size_t index, PageOutcome outcome, const Bitmap& page) {
        if (throw_when == "drawn") {
            throw_when.clear();
            throw std::runtime_error("Not when drawn");
        }
        log.push_back("row " + std::to_string(index) + ": drawn " + std::to_string(page.Width()) +
                      "x" + std::to_string(page.Height()) + " after " +
                      std::to_string(outcome.waited_ms) + " ms" + answered(outcome.facts));
    };
    slot_events.page_done = [&](std::size_t index, PageOutcome outcome) {
        log.push_back("row " + std::to_string(index) + ": " + outcome.failure +
                      answered(outcome.facts));
    };
    slot_events.idle = [&] {
        log.push_back("idle");
        if (throw_when == "idle") {
            throw_when.clear();
            throw std::runtime_error("Not when idle");
        }
    };
    PageSlot slot(
        c.options, slot_events,
        [&](PaneListener& listener) {
            auto made = std::make_unique<FakePane>(listener, log);
            pane = made.get();
            return made;
        },
        clock);

    std::stringstream steps(c.steps);
    for (std::string step; std::getline(steps, step, ';');) {
        step.erase(0, step.find_first_not_of(' '));
        const std::size_t space = step.find(' ');
        const std::string what = step.substr(0, space);
        const std::string text = space == std::string::npos ? "" : step.substr(space + 1);
        if (what == "load") {
            PageTask task{c.options.recipe, "", ""};
            task.recipe.address = text;
            slot.Load(next++, task);
        } else if (what == "prepare")
            slot.Prepare();
        else if (what == "wait")
            clock.Advance(std::stoi(text));
        else if (what == "hang")
            pane->responsive = false;
        else if (step == "no view")
            pane->no_view = true;
        else if (what == "throw")
            throw_when = text.substr(text.find(' ') + 1);
        else
            pane->Engine(what, text);
        clock.Advance(0);
    }
    return log;
}

void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Story(c), c.log);
    }
}

std::string Steps(std::initializer_list<std::string> parts) {
    std::string steps;
    for (const std::string& part : parts)
        steps += (steps.empty() ? "" : "; ") + part;
    return steps;
}

BatchOptions With(std::function<void(BatchOptions&)> change) {
    BatchOptions options;
    change(options);
    return options;
}

const std::string kLoaded =
    Steps({"load http://h/a.html", "commit http://h/a.html", "finish http://h/a.html"});

TEST(PageSlotLife, APageGoesFromItsLoadToItsPictureAndThePaneSettles) {
    Check({
        // The wait is counted up to the request for the picture.
        {"at rest, drawn, settled",
         Steps({kLoaded, "wait 40", "rest", "wait 5", "drawn", kSettle}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 40 ms",
          "empty page", "forget", "idle"}},
        // The page's time runs from its request: what the load took is not the rest's.
        {"the rest is given what is left of the time",
         Steps({"load http://h/a.html", "commit http://h/a.html", "wait 1200",
                "finish http://h/a.html", "rest", "drawn"}),
         {"load http://h/a.html", "await rest 28800", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page"}},
        {"the delay after the rest",
         Steps({kLoaded, "rest", "wait 499", "wait 1", "drawn"}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 500 ms",
          "empty page"},
         With([](BatchOptions& o) { o.recipe.delay_ms = 500; })},
        {"a new pane shows the empty page first",
         Steps({"prepare", kSettle, "load http://h/a.html"}),
         {"empty page", "forget", "idle", "load http://h/a.html"}},
        {"two pages one after the other",
         Steps({kLoaded, "rest", "drawn", kSettle, "load http://h/b.html", "commit http://h/b.html",
                "finish http://h/b.html", "rest", "drawn"}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page", "forget", "idle", "load http://h/b.html", "await rest 30000", "draw",
          "row 1: drawn 8x6 after 0 ms", "empty page"}},
    });
}

// A load that ends on the empty page or on none, without an error, did not load the address (a
// page sending itself away, say).
TEST(PageSlotLife, ALoadThatEndsOnNoPageFails) {
    Check({
        {"the empty page in its place",
         Steps({"load http://h/a.html", "commit about:blank", "finish about:blank"}),
         {"load http://h/a.html", "row 0: The engine did not load the address", "empty page"}},
        {"no document",
         Steps({"load http://h/a.html", "commit http://h/a.html", "finish"}),
         {"load http://h/a.html", "row 0: The engine did not load the address", "empty page"}},
        {"the empty page asked for",
         Steps({"load about:blank", "commit about:blank", "finish about:blank", "rest", "drawn"}),
         {"load about:blank", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page"}},
    });
}

// A page that sends itself elsewhere as it loads (its load event never ran) is what arrives where
// it went, within its time; where the engine does not go, nothing arrives, and the row says so.
TEST(PageSlotLife, APageSentElsewhereAsItLoadsIsTakenThere) {
    Check({
        {"taken where it went",
         Steps({"load http://h/a.html", "commit http://h/a.html", "left-on http://h/a.html",
                "commit http://h/b.html", "wait 30", "finish http://h/b.html", "rest", "drawn"}),
         {"load http://h/a.html", "await rest 29970", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page"}},
        {"where the engine does not go",
         Steps({"load http://h/a.html", "commit http://h/a.html", "left http://h/a.html"}),
         {"load http://h/a.html",
          "row 0: The page sent itself elsewhere before its load was over, where the engine would "
          "not go (a page from the web may not open a local file, file:)",
          "empty page"}},
        {"for ever",
         Steps({"load http://h/a.html", "commit http://h/a.html", "left-on http://h/a.html",
                "commit http://h/b.html", "left-on http://h/b.html", "wait 30000"}),
         {"load http://h/a.html", "row 0: No complete page within 30 s", "end process",
          "empty page"}},
    });
}

// What the page answered goes with it: as the pane knows it when the page is drawn (a title set
// after the load), or when it fails once its document is there; a page that fails before that has
// none, whatever the pane still shows.
TEST(PageSlotLife, WhatThePageAnsweredGoesWithIt) {
    Check({
        {"drawn",
         Steps({kLoaded, "answer 404 Early", "rest", "answer 404 Late", "drawn"}),
         {"load http://h/a.html", "await rest 30000", "draw",
          "row 0: drawn 8x6 after 0 ms, answered 404 Late at http://h/a.html", "empty page"}},
        {"failed at rest",
         Steps({kLoaded, "answer 500 Oops", "rest-failed Never true"}),
         {"load http://h/a.html", "await rest 30000",
          "row 0: Never true, answered 500 Oops at http://h/a.html", "empty page"}},
        {"failed while loading, its document there",
         Steps({"load http://h/a.html", "commit http://h/a.html", "answer 200 Slow", "wait 30000"}),
         {"load http://h/a.html",
          "row 0: No complete page within 30 s, answered 200 Slow at "
          "http://h/a.html",
          "end process", "empty page"}},
        {"failed before its document",
         Steps({kLoaded, "answer 200 First", "rest", "drawn", kSettle, "answer 200 Stale",
                "load http://h/b.html", "fail Could not connect"}),
         {"load http://h/a.html", "await rest 30000", "draw",
          "row 0: drawn 8x6 after 0 ms, answered 200 First at http://h/a.html", "empty page",
          "forget", "idle", "load http://h/b.html", "row 1: Could not connect", "empty page"}},
    });
}

// Signals the engine gives late, twice, or for a load that is no longer the pane's.
TEST(PageSlotLife, LateAndOutOfOrderSignalsChangeNothingThatIsNotTheirs) {
    Check({
        // A load an earlier page left behind ends without a commit of the page's own.
        {"the end of a load left behind",
         Steps({"load http://h/a.html", "finish http://h/old.html", "wait 100",
                "commit http://h/a.html", "finish http://h/a.html", "wait 40", "rest", "drawn"}),
         {"load http://h/a.html", "await rest 29900", "draw", "row 0: drawn 8x6 after 40 ms",
          "empty page"}},
        // The pane's error page completes as any document: the failure holds, once.
        {"a failure after the commit, twice, then the error page",
         Steps({"load http://h/a.html", "commit http://h/a.html", "fail Could not connect",
                "fail Could not connect again", "finish http://h/a.html", "rest", kSettle}),
         {"load http://h/a.html", "row 0: Could not connect", "empty page", "forget", "idle"}},
        {"the process ends while settling",
         Steps({kLoaded, "rest", "drawn", "crash", "memory", kSettle}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page", "forget", "idle"}},
        // The pane ended the last page's process itself: the engine tells of it during the next.
        {"the end of a process the pane ended, told late",
         Steps({"load http://h/a.html", "ended", "commit http://h/a.html", "ended",
                "finish http://h/a.html", "ended", "rest", "drawn"}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page"}},
        // The empty page the pane asked for, committed and finished, while a load of the page's
        // own is still under way: settling waits for that to end too.
        {"the empty page finished while another load goes on",
         Steps({kLoaded, "rest", "drawn", "finish about:blank", "forgotten", "commit about:blank",
                "finish* about:blank", "forgotten", "finish about:blank", "forgotten"}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page", "(nothing being forgotten)", "(nothing being forgotten)", "forget",
          "idle"}},
        // The page failed while it was drawn, by an error of the pane's that the drawing does not
        // know of: the picture, when it comes, is for nobody.
        {"the drawing after the page failed",
         Steps({kLoaded, "rest", "handler-fails The page's answer could not be read", "drawn",
                kSettle}),
         {"load http://h/a.html", "await rest 30000", "draw",
          "row 0: The page's answer could not be read", "empty page", "forget", "idle"}},
        {"rest after the page failed",
         Steps({kLoaded, "rest-failed The page's --wait-for expression was not true within 1 s",
                "rest", "rest-failed again"}),
         {"load http://h/a.html", "await rest 30000",
          "row 0: The page's --wait-for expression was not true within 1 s", "empty page"}},
    });
}

// A page's process may end at any moment; what the row says depends on when.
TEST(PageSlotLife, AProcessThatEndsFailsThePageSayingWhen) {
    const std::string before_arrival =
        "row 0: The page's process ended before the page arrived, as it does when a page from "
        "the web redirects to a local file (file:)";
    Check({
        {"before a web page's commit",
         Steps({"load http://h/a.html", "crash"}),
         {"load http://h/a.html", before_arrival, "empty page"}},
        {"before a local file's commit",
         Steps({"load file:///tmp/a.html", "crash"}),
         {"load file:///tmp/a.html", "row 0: The page's process ended unexpectedly", "empty page"}},
        {"after the commit",
         Steps({"load http://h/a.html", "commit http://h/a.html", "crash"}),
         {"load http://h/a.html", "row 0: The page's process ended unexpectedly", "empty page"}},
        {"while resting",
         Steps({kLoaded, "crash"}),
         {"load http://h/a.html", "await rest 30000", "stop rest",
          "row 0: The page's process ended unexpectedly", "empty page"}},
        {"over its memory limit",
         Steps({kLoaded, "memory"}),
         {"load http://h/a.html", "await rest 30000", "stop rest",
          "row 0: The page used more than 700 MB", "empty page"},
         With([](BatchOptions& o) { o.page_memory_mb = 700; })},
        // While it is drawn, the drawing tells what became of the page.
        {"while drawn",
         Steps({kLoaded, "rest", "crash", "draw-failed The page could not be drawn"}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: The page could not be drawn",
          "empty page"}},
    });
}

// One limit for the whole page, from its request to its picture; the row says what was missing.
TEST(PageSlotLife, ThePagesTimeLimitSaysWhatItWaitedFor) {
    const auto wait_for = With([](BatchOptions& o) { o.recipe.wait_for = "window.done"; });
    Check({
        // A page that never completes may keep its process busy for good.
        {"no complete page",
         Steps({"load http://h/a.html", "wait 29999", "wait 1"}),
         {"load http://h/a.html", "row 0: No complete page within 30 s", "end process",
          "empty page"}},
        {"no rest",
         Steps({kLoaded, "wait 30000"}),
         {"load http://h/a.html", "await rest 30000", "stop rest",
          "row 0: The page did not come to rest within 30 s of its request", "empty page"}},
        {"its --wait-for expression never true",
         Steps({kLoaded, "wait 30000"}),
         {"load http://h/a.html", "await rest 30000", "stop rest",
          "row 0: The page's --wait-for expression was not true within 30 s", "empty page"},
         wait_for},
        {"its delay",
         Steps({kLoaded, "wait 20000", "rest", "wait 10000"}),
         {"load http://h/a.html", "await rest 30000",
          "row 0: The page's --delay was not over within 30 s of its request", "empty page"},
         With([](BatchOptions& o) { o.recipe.delay_ms = 15000; })},
        // A drawing that never comes back: its answer, when it comes, is for nobody.
        {"no picture",
         Steps({kLoaded, "wait 10", "rest", "wait 29990", "drawn", kSettle}),
         {"load http://h/a.html", "await rest 30000", "draw", "cancel drawing",
          "row 0: The page was not drawn within 30 s of its request", "empty page",
          "(nothing being drawn)", "forget", "idle"}},
        // Stopped at once: the pane's process answers no more, so it is ended before the empty
        // page loads in a new one.
        {"a page that stopped answering",
         Steps({kLoaded, "hang", "wait 30000"}),
         {"load http://h/a.html", "await rest 30000", "stop rest", "end process",
          "row 0: The page did not come to rest within 30 s of its request", "empty page"}},
    });
}

TEST(PageSlotLife, APageStaysWhereItIsOnceLoaded) {
    Check({
        // While loading, a page may go elsewhere (that is how it arrives), but not to a file.
        {"on its way",
         Steps({"load http://h/a.html", "go http://h/b.html", "response http://h/b.html",
                "go File:///etc/passwd"}),
         {"load http://h/a.html", "allowed go http://h/b.html", "allowed response http://h/b.html",
          "row 0: A page from the web may not open a local file (file:)",
          "refused go File:///etc/passwd", "empty page"}},
        {"a local file's way to another",
         Steps({"load file:///tmp/a.html", "go FILE:///tmp/b.html"}),
         {"load file:///tmp/a.html", "allowed go FILE:///tmp/b.html"}},
        // Complete, the frames go where they like; the page itself is turned away at its response.
        {"loaded",
         Steps({kLoaded, "go http://h/frame.html", "go about:blank", "go file:///etc/passwd",
                "response http://h/b.html", "rest", "drawn"}),
         {"load http://h/a.html", "await rest 30000", "allowed go http://h/frame.html",
          "refused go about:blank", "refused go file:///etc/passwd",
          "refused response http://h/b.html", "draw", "row 0: drawn 8x6 after 0 ms", "empty page"}},
        // Settling, only the empty page loads; a page that keeps going elsewhere has its process
        // ended, once.
        {"settling",
         Steps({kLoaded, "rest", "drawn", "go http://h/b.html", "go http://h/c.html",
                "go about:blank", kSettle}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page", "refused go http://h/b.html", "end process", "empty page",
          "refused go http://h/c.html", "allowed go about:blank", "forget", "idle"}},
    });
}

TEST(PageSlotLife, APaneThatCannotSettleIsMadeAnew) {
    Check({
        {"the empty page never arrives",
         Steps({kLoaded, "rest", "drawn", "wait 10000", "forgotten"}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page", "renew", "forget", "idle"}},
        // Settling is over all the same; the error belongs to no page, and the next page finds
        // the pane without a view.
        {"and cannot be made",
         Steps({kLoaded, "rest", "drawn", "no view", "wait 10000", "forgotten",
                "load http://h/b.html"}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page", "renew", "forget", "stray: No view today", "idle", "row 1: No view today",
          "idle"}},
    });
}

// An error escaping a handler fails the page it belongs to; between pages it goes to the program's
// error report. An address the engine would not load fails at once.
TEST(PageSlotLife, ErrorsGoToThePageTheyBelongTo) {
    Check({
        {"when ready",
         Steps({"throw when ready", kLoaded, "rest", kSettle, "load http://h/b.html"}),
         {"load http://h/a.html", "await rest 30000", "row 0: Not when ready", "empty page",
          "forget", "idle", "load http://h/b.html"}},
        {"when ready, after the delay",
         Steps({"throw when ready", kLoaded, "rest", "wait 500"}),
         {"load http://h/a.html", "await rest 30000", "row 0: Not when ready", "empty page"},
         With([](BatchOptions& o) { o.recipe.delay_ms = 500; })},
        {"when drawn",
         Steps({"throw when drawn", kLoaded, "rest", "drawn"}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: Not when drawn",
          "empty page"}},
        {"between pages",
         Steps({"throw when idle", kLoaded, "rest", "drawn", kSettle}),
         {"load http://h/a.html", "await rest 30000", "draw", "row 0: drawn 8x6 after 0 ms",
          "empty page", "forget", "idle", "stray: Not when idle"}},
        {"an address not loaded",
         Steps({"load javascript:alert(1)", "wait 30000"}),
         {"row 0: A javascript: address runs a script in the page shown; there is no page to load",
          "idle"}},
    });
}

} // namespace
} // namespace snapvane
