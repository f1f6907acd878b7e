#include "cli/batch_run.h"

#include "cli/display_loss.h"
#include "cli/web_page_pane.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <unistd.h>

namespace snapvane {
namespace {

// The memory the machine can still give without swapping (MemAvailable), in megabytes; -1 when it
// does not say.
long long AvailableMegabytes() {
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file) return -1;
    long long kilobytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) break;
    std::fclose(file);
    return kilobytes < 0 ? -1 : kilobytes / 1024;
}

// The processors this process may run on: those a cpuset (taskset, a container's) leaves it.
cpu_set_t AllowedProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) == 0)
        for (long i = 0; i < sysconf(_SC_NPROCESSORS_ONLN) && i < CPU_SETSIZE; ++i)
            CPU_SET(i, &allowed);
    return allowed;
}

// The time of the processors this process may run on since they started, in ticks, from
// /proc/stat: all of it and the part that went idle (waiting for the disk included). False when it
// does not say.
bool ProcessorTicks(unsigned long long& idle, unsigned long long& all) {
    std::FILE* file = std::fopen("/proc/stat", "re");
    if (!file) return false;
    const cpu_set_t allowed = AllowedProcessors();
    idle = all = 0;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        int cpu = -1;
        unsigned long long t[8] = {};
        // "cpuN ...", one line for each processor; "cpu ..." is all of them.
        if (std::strncmp(line, "cpu", 3) != 0 ||
            !std::isdigit(static_cast<unsigned char>(line[3])) ||
            std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &t[0], &t[1],
                        &t[2], &t[3], &t[4], &t[5], &t[6], &t[7]) < 5 ||
            cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
            continue;
        found = true;
        idle += t[3] + t[4];
        for (unsigned long long ticks : t)
            all += ticks;
    }
    std::fclose(file);
    return found;
}

// How often the processors' idle time is read.
constexpr int kWatchMs = 500;

} // namespace

int ProcessorCores() {
    const cpu_set_t allowed = AllowedProcessors();
    return std::max(1, CPU_COUNT(&allowed));
}

BatchRun::BatchRun(const BatchOptions& options, std::vector<PageTask> tasks, int jobs,
                   RowDone row_done)
    : options_(options), jobs_(std::max(jobs, 1)), memory_(options.page_memory_mb),
      row_done_(std::move(row_done)) {
    for (PageTask& task : tasks)
        tasks_.emplace(added_++, std::move(task));
}

BatchRun::~BatchRun() {
    feed_.disconnect();
    watch_.disconnect();
    // Taking the panes' windows and views down talks to the display, and past what Xlib holds for
    // a connection that broke it ends the program: without the display the panes are left as they
    // are, for the program's end.
    if (DisplayLoss::Gone())
        for (auto& slot : slots_)
            static_cast<void>(slot.release());
    slots_.clear();
    writer_.reset();
    if (loop_) g_main_loop_unref(loop_);
}

std::size_t BatchRun::Add(PageTask task) {
    const std::size_t index = added_++;
    tasks_.emplace(index, std::move(task));
    ScheduleFeed();
    return index;
}

bool BatchRun::Withdraw(std::size_t index) {
    return index >= next_ && tasks_.erase(index) > 0;
}

std::size_t BatchRun::Waiting() const {
    return static_cast<std::size_t>(std::distance(tasks_.lower_bound(next_), tasks_.end()));
}

void BatchRun::Run() {
    if (tasks_.empty() && !open_) return;
    // A run that stays open makes its panes for the pages to come; a list, for its pages alone.
    const std::size_t bound = open_ ? static_cast<std::size_t>(-1) : tasks_.size();
    jobs_ = static_cast<int>(std::min(static_cast<std::size_t>(jobs_), bound));
    max_panes_ = std::min(bound, static_cast<std::size_t>(jobs_) * kPanesPerJob);
    max_idle_panes_ = std::min(bound, static_cast<std::size_t>(jobs_) * kPanesPerJobWhenIdle);
    PageSlot::Events& events = events_;
    // Drawing does not hold the loop: each pane is drawn as soon as its page is ready.
    events.ready_to_capture = [](PageSlot& slot) { slot.Capture(); };
    // Once stopping, a pane's failure is the stop's doing, not the page's.
    events.page_done = [this](std::size_t index, PageOutcome outcome) {
        if (stopping_ || (stop_coming_ && stop_coming_())) return;
        ScheduleFeed(); // the page's turn is free
        GiveRow(index, outcome);
    };
    // The files are made while the panes load the next pages, on a thread for every four cores
    // (at most four): a page's search of three formats for a target takes three of them.
    writer_ = std::make_unique<ThumbnailWriter>(std::clamp(ProcessorCores() / 4, 1, 4),
                                                [this](std::size_t index, PageOutcome outcome) {
                                                    --writing_;
                                                    GiveRow(index, outcome);
                                                });
    events.page_drawn = [this](std::size_t index, PageOutcome outcome, const Bitmap& page) {
        if (stopping_) return;
        // Counted once given: a failure here is the pane's.
        writer_->Add(index, std::move(outcome), page);
        ++writing_;
        ScheduleFeed(); // the page's turn is free
    };
    events.loaded = [this] { ScheduleFeed(); };
    events.idle = [this] { ScheduleFeed(); };
    // The panes for the jobs are made at once; those for waiting pages when one is needed.
    for (int i = 0; i < jobs_; ++i)
        slots_.push_back(NewSlot());

    if (max_idle_panes_ > max_panes_ && ProcessorTicks(idle_ticks_, all_ticks_)) {
        // Until the first reading, the last minute's load average stands in for it.
        double load = 0;
        if (getloadavg(&load, 1) == 1)
            idle_share_ = std::clamp(1 - load / ProcessorCores(), 0.0, 1.0);
        watch_ = Glib::signal_timeout().connect(
            [this] {
                WatchProcessors();
                return true;
            },
            kWatchMs);
    }
    SetColorScheme(tasks_.empty() ? PageRecipe::ColorScheme::Light
                                  : tasks_.begin()->second.recipe.color_scheme);
    loop_ = g_main_loop_new(nullptr, FALSE);
    ScheduleFeed();
    if (!stopping_) g_main_loop_run(loop_);
}

std::unique_ptr<PageSlot> BatchRun::NewSlot() {
    return std::make_unique<PageSlot>(
        options_, events_,
        [this](PaneListener& listener) {
            return std::make_unique<WebPagePane>(options_, listener, memory_);
        },
        clock_);
}

void BatchRun::GiveRow(std::size_t index, const PageOutcome& outcome) {
    tasks_.erase(index);
    row_done_(index, PageRow(outcome, options_.accept_status));
    QuitWhenDone();
}

void BatchRun::SetColorScheme(PageRecipe::ColorScheme scheme) {
    color_scheme_ = scheme;
    GtkSettings* settings = gtk_settings_get_default();
    const gboolean dark = scheme == PageRecipe::ColorScheme::Dark;
    gboolean was_dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &was_dark, nullptr);
    // Set, even to what it was, the toolkit reads its whole theme again (15-35 ms here).
    if (dark != was_dark)
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void BatchRun::Stop() {
    stopping_ = true;
    feed_.disconnect();
    watch_.disconnect();
    QuitWhenDone();
}

void BatchRun::StopAtOnce() {
    Stop();
    if (writer_) writer_->Finish();
}

void BatchRun::QuitWhenDone() {
    if (loop_ && ((tasks_.empty() && !open_) || (stopping_ && writing_ == 0)))
        g_main_loop_quit(loop_);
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
    // A stop on its way (the display lost, a stop signal) starts no page and makes no pane.
    if (stop_coming_ && stop_coming_()) return;
    while (!stopping_ && next_ < added_ && TurnsHeld() < jobs_) {
        const auto task = tasks_.find(next_);
        if (task == tasks_.end()) { // withdrawn
            ++next_;
            continue;
        }
        PageSlot* pane = IdlePane();
        if (!pane) break; // a pane becoming idle calls for the next feed
        // The colour scheme the engine tells pages is one for all of them: a page that wants the
        // other waits until no page is under way (a pane becoming idle calls for the next feed).
        const PageRecipe::ColorScheme scheme = task->second.recipe.color_scheme;
        if (scheme != color_scheme_) {
            if (std::any_of(slots_.begin(), slots_.end(),
                            [](const auto& slot) { return !slot->Idle(); }))
                break;
            SetColorScheme(scheme);
        }
        ++next_;
        pane->Load(task->first, task->second);
    }
    if (!stopping_) PrepareSpares();
}

PageSlot* BatchRun::IdlePane() {
    for (auto& slot : slots_)
        if (slot->Idle()) return slot.get();
    return nullptr;
}

// Enough panes without a page for the next pages to load at once, one for each job: a new pane
// is made ahead of its page, and its engine processes start while the others work.
void BatchRun::PrepareSpares() {
    const std::size_t waiting = Waiting();
    auto spares = static_cast<std::size_t>(std::count_if(
        slots_.begin(), slots_.end(), [](const auto& slot) { return !slot->HasPage(); }));
    const std::size_t wanted = std::min(waiting, static_cast<std::size_t>(jobs_));
    for (; spares < wanted && MayAddPane(); ++spares) {
        try {
            slots_.push_back(NewSlot());
        } catch (const std::exception&) {
            // The panes there are go on with the pages.
            max_panes_ = max_idle_panes_ = slots_.size();
            return;
        }
        slots_.back()->Prepare();
    }
}

bool BatchRun::MayAddPane() const {
    // More panes only add work to processors already busy.
    if (slots_.size() >= (idle_share_ * ProcessorCores() >= 1 ? max_idle_panes_ : max_panes_))
        return false;
    // Another pane takes another engine process, and a page in it may grow to its memory limit: no
    // new pane while the machine has no room for that (it is asked again at the next feed).
    return AvailableMegabytes() >= options_.page_memory_mb;
}

void BatchRun::WatchProcessors() {
    unsigned long long idle = 0, all = 0;
    if (!ProcessorTicks(idle, all) || all <= all_ticks_) return;
    idle_share_ = static_cast<double>(idle - std::min(idle, idle_ticks_)) /
                  static_cast<double>(all - all_ticks_);
    idle_ticks_ = idle;
    all_ticks_ = all;
    // Processors going unused while pages wait for a pane: one is made.
    if (idle_share_ * ProcessorCores() >= 1 && Waiting() > 0) ScheduleFeed();
}

int BatchRun::TurnsHeld() const {
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(),
                                          [](const auto& slot) { return slot->HoldsTurn(); }));
}

} // namespace snapvane
