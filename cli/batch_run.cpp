#include "cli/batch_run.h"

#include "rules/file_settings.h"
#include "rules/page_address.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace snapvane {

BatchRun::BatchRun(const BatchOptions& options, std::vector<PageTask> tasks, int panes,
                   RowDone row_done)
    : options_(options), tasks_(std::move(tasks)), panes_(panes), row_done_(std::move(row_done)) {}

BatchRun::~BatchRun() {
    feed_.disconnect();
    slots_.clear();
    writer_.reset();
    if (loop_) g_main_loop_unref(loop_);
}

void BatchRun::Run() {
    if (tasks_.empty()) return;
    const int panes = std::clamp(panes_, 1, static_cast<int>(tasks_.size()));
    PageSlot::Events events;
    // Drawing does not hold the loop: each pane is drawn as soon as its page is ready.
    events.ready_to_capture = [](PageSlot& slot) { slot.Capture(); };
    // Once stopping, a pane's failure is the stop's doing, not the page's.
    events.page_done = [this](std::size_t index, ReportRow row) {
        if (stopping_ || (stop_coming_ && stop_coming_())) return;
        GiveRow(index, std::move(row));
    };
    // The files are made while the panes load the next pages.
    writer_ = std::make_unique<ThumbnailWriter>(options_, [this](std::size_t index, ReportRow row) {
        --writing_;
        GiveRow(index, std::move(row));
    });
    events.page_drawn = [this](std::size_t index, const PageTask& task, const Bitmap& page,
                               int waited_ms) {
        if (stopping_) return;
        writer_->Add(index, task, page,
                     waited_ms); // counted once given: a failure here is the pane's
        ++writing_;
    };
    events.idle = [this] { ScheduleFeed(); };
    for (int i = 0; i < panes; ++i)
        slots_.push_back(std::make_unique<PageSlot>(options_, events));

    loop_ = g_main_loop_new(nullptr, FALSE);
    ScheduleFeed();
    if (!stopping_) g_main_loop_run(loop_);
}

// A password in an address is for its page alone: the rows, and so the report and the progress,
// show none.
void BatchRun::GiveRow(std::size_t index, ReportRow row) {
    ++done_;
    row.url = AddressForShow(row.url);
    if (row.ok) row.settings = FileSettings(options_);
    row_done_(index, std::move(row));
    QuitWhenDone();
}

void BatchRun::Stop() {
    stopping_ = true;
    feed_.disconnect();
    QuitWhenDone();
}

void BatchRun::QuitWhenDone() {
    if (loop_ && (done_ == tasks_.size() || (stopping_ && writing_ == 0))) g_main_loop_quit(loop_);
}

void BatchRun::ScheduleFeed() {
    if (feed_.connected() || stopping_) return;
    feed_ = Glib::signal_idle().connect([this] {
        Feed();
        return false;
    });
}

// A pane may be done with a page at once (an address it refuses) and take the next one.
void BatchRun::Feed() {
    if (stopping_) return;
    for (bool fed = true; fed;) {
        fed = false;
        for (auto& slot : slots_)
            if (slot->Idle() && next_ < tasks_.size()) {
                const std::size_t index = next_++;
                slot->Load(index, tasks_[index]);
                fed = true;
            }
    }
}

} // namespace snapvane
