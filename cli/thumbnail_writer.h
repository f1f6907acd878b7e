#pragma once

#include "browser/worker_thread.h"
#include "image/bitmap.h"
#include "plan/page_plan.h"
#include "rules/csv_report.h"

#include <cstddef>
#include <functional>

namespace snapvane {

// Turns drawn pages into their files on a thread of its own: the reduction, both encodings, the
// quality figures and the writing happen while the panes load the next pages. Each page's row is
// handed back on the main loop, in the order the pages were given.
class ThumbnailWriter {
public:
    using RowDone = std::function<void(std::size_t index, ReportRow row)>;

    // Must be made on the thread that runs the main loop; row_done is called there. When it goes,
    // it finishes the pages already given, without reporting them.
    explicit ThumbnailWriter(RowDone row_done);

    // The page is made into its files as its task's recipe says; waited_ms: how long after its
    // load the page was drawn, for its row.
    void Add(std::size_t index, const PageTask& task, Bitmap page, int waited_ms);

private:
    struct Job {
        PageTask task;
        Bitmap page;
        int waited_ms = 0;
    };

    ReportRow Write(const Job& job) const;

    WorkerThread<Job, ReportRow> worker_;
};

} // namespace snapvane
