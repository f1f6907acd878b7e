#pragma once

#include "cli/page_slot.h"
#include "image/bitmap.h"
#include "rules/batch_options.h"
#include "rules/csv_report.h"

#include <glibmm/dispatcher.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace snapvane {

// Turns drawn pages into their files on a thread of its own: the reduction, both encodings, the
// quality figures and the writing happen while the panes load the next pages. Each page's row is
// handed back on the main loop, in the order the pages were given.
class ThumbnailWriter {
public:
    using RowDone = std::function<void(std::size_t index, ReportRow row)>;

    // Must be made on the thread that runs the main loop; row_done is called there.
    ThumbnailWriter(const BatchOptions& options, RowDone row_done);
    // Finishes the pages already given, without reporting them.
    ~ThumbnailWriter();
    ThumbnailWriter(const ThumbnailWriter&) = delete;
    ThumbnailWriter& operator=(const ThumbnailWriter&) = delete;

    // waited_ms: how long after its load the page was drawn, for its row.
    void Add(std::size_t index, const PageTask& task, Bitmap page, int waited_ms);

private:
    struct Job {
        std::size_t index;
        PageTask task;
        Bitmap page;
        int waited_ms = 0;
    };

    void Work();
    ReportRow Write(const Job& job) const;
    void DeliverRows();

    const BatchOptions& options_;
    RowDone row_done_;
    Glib::Dispatcher rows_ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::deque<std::pair<std::size_t, ReportRow>> rows_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace snapvane
