#pragma once

#include "cli/main_loop_clock.h"
#include "cli/memory_watch.h"
#include "cli/thumbnail_writer.h"
#include "page/page_slot.h"
#include "rules/batch_options.h"
#include "rules/csv_report.h"

#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace snapvane {

// How many processors this process may run on: those a cpuset (taskset, a container's) leaves it.
int ProcessorCores();

// The pages of a batch spread over panes: `jobs` pages are loaded (or drawn) at once, and a page
// that only waits (it rests, waits its delay or waits to be drawn) gives its turn to the next page,
// which then loads in another pane. Panes beyond `jobs` are made ahead of the pages that will need
// them, one spare for each job, so that a page never waits for a pane's processes to start while
// it holds its turn; only while the machine has room for a page at its memory limit, up to
// kPanesPerJob for each job at any time, and up to kPanesPerJobWhenIdle while the processors go
// partly unused (at least one processor's worth of time idle over the last half second), since on
// processors kept busy more panes only add work; each stays for the pages that follow. Each pane
// is drawn as soon as its page is ready. Needs the toolkit started.
class BatchRun {
public:
    using RowDone = std::function<void(std::size_t index, ReportRow row)>;

    // How many panes a job may keep: one page loading, the others waiting.
    static constexpr int kPanesPerJob = 2;
    static constexpr int kPanesPerJobWhenIdle = 8;

    // jobs: how many pages are loaded or drawn at once.
    BatchRun(const BatchOptions& options, std::vector<PageTask> tasks, int jobs, RowDone row_done);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // From now on Run returns only once the run has stopped: pages are added as they come (Add),
    // for a service.
    void KeepOpen() { open_ = true; }
    // Adds a page after the others, to be loaded once a pane and a turn are free; returns its
    // index, for its row.
    std::size_t Add(PageTask task);
    // Takes back a page added and not yet started: it gets no row. False when it has started (or
    // is done).
    bool Withdraw(std::size_t index);
    // The pages added that have no row yet: those started (in a pane, or being made into files),
    // and those waiting for their turn.
    std::size_t Started() const { return tasks_.size() - Waiting(); }
    std::size_t Waiting() const;

    // Returns when every page has its row, or when the run has stopped.
    void Run();
    // Stops the run: no page is started, drawn or failed any more; the pages already drawn get
    // their files and rows, and then Run returns. Pages still loading get no row.
    void Stop();
    // Stops the run as Stop does, and gives the rows of the pages already drawn before it returns,
    // without the main loop: for a program that ends there, inside whatever the loop was doing.
    void StopAtOnce();
    // Tells whether a stop is on its way before Stop is called: from then on, a pane's failure is
    // taken for the stop's doing (a Ctrl+C at a terminal ends the engine's processes too).
    void SetStopComing(std::function<bool()> stop_coming) { stop_coming_ = std::move(stop_coming); }

private:
    std::unique_ptr<PageSlot> NewSlot();
    void ScheduleFeed();
    void Feed();
    PageSlot* IdlePane();
    void PrepareSpares();
    // Whether the bounds and the machine's memory allow one more pane.
    bool MayAddPane() const;
    int TurnsHeld() const;
    // Reads how much of the processors' time went idle since the last reading.
    void WatchProcessors();
    // What every page's prefers-color-scheme answers from now on.
    void SetColorScheme(PageRecipe::ColorScheme scheme);
    // What became of a page: counted, and its row handed on.
    void GiveRow(std::size_t index, const PageOutcome& outcome);
    void QuitWhenDone();

    const BatchOptions& options_;
    std::map<std::size_t, PageTask> tasks_; // by index: those without a row yet
    std::size_t added_ = 0;                 // the pages added, each the next index
    bool open_ = false;                     // KeepOpen
    int jobs_;
    MainLoopClock clock_;
    MemoryWatch memory_;             // of every pane's page processes
    std::size_t max_panes_ = 0;      // at any time
    std::size_t max_idle_panes_ = 0; // while the processors go partly unused
    double idle_share_ = 0;          // of the processors' time, over the last reading
    unsigned long long idle_ticks_ = 0, all_ticks_ = 0; // the last reading
    RowDone row_done_;
    PageSlot::Events events_;
    std::function<bool()> stop_coming_;
    std::vector<std::unique_ptr<PageSlot>> slots_;
    std::unique_ptr<ThumbnailWriter> writer_;
    std::size_t next_ = 0; // the first index not yet started
    PageRecipe::ColorScheme color_scheme_ = PageRecipe::ColorScheme::Light;
    std::size_t writing_ = 0; // pages handed to the writer whose rows have not come back yet
    bool stopping_ = false;
    GMainLoop* loop_ = nullptr;
    sigc::connection feed_;
    sigc::connection watch_; // of the processors
};

} // namespace snapvane
