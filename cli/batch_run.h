#pragma once

#include "cli/page_slot.h"
#include "cli/thumbnail_writer.h"
#include "rules/batch_options.h"
#include "rules/csv_report.h"

#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace snapvane {

// The pages of a batch spread over a few panes: each pane takes the next page as soon as it is
// free, and is drawn as soon as its page is ready. Needs the toolkit started.
class BatchRun {
public:
    using RowDone = std::function<void(std::size_t index, ReportRow row)>;

    // panes: how many pages load at once (at most one pane per page).
    BatchRun(const BatchOptions& options, std::vector<PageTask> tasks, int panes, RowDone row_done);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Returns when every page has its row, or when the run has stopped.
    void Run();
    // Stops the run: no page is started, drawn or failed any more; the pages already drawn get
    // their files and rows, and then Run returns. Pages still loading get no row.
    void Stop();
    // Tells whether a stop is on its way before Stop is called: from then on, a pane's failure is
    // taken for the stop's doing (a Ctrl+C at a terminal ends the engine's processes too).
    void SetStopComing(std::function<bool()> stop_coming) { stop_coming_ = std::move(stop_coming); }

private:
    void ScheduleFeed();
    void Feed();
    // A page's row: counted, and handed on.
    void GiveRow(std::size_t index, ReportRow row);
    void QuitWhenDone();

    const BatchOptions& options_;
    std::vector<PageTask> tasks_;
    int panes_;
    RowDone row_done_;
    std::function<bool()> stop_coming_;
    std::vector<std::unique_ptr<PageSlot>> slots_;
    std::unique_ptr<ThumbnailWriter> writer_;
    std::size_t next_ = 0;
    std::size_t done_ = 0;
    std::size_t writing_ = 0; // pages handed to the writer whose rows have not come back yet
    bool stopping_ = false;
    GMainLoop* loop_ = nullptr;
    sigc::connection feed_;
};

} // namespace snapvane
