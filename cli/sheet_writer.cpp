#include "cli/sheet_writer.h"

#include "files/file_writer.h"
#include "files/output_place.h"

#include <glibmm/main.h>

#include <algorithm>

namespace snapvane {

namespace {

constexpr std::chrono::milliseconds kInterval(1000);
// A sheet's writing takes at most this share of the time between sheets: the sheets of a long run
// come less often than once a second rather than slow the run down.
constexpr int kShare = 20;

} // namespace

SheetWriter::SheetWriter(std::string path, SheetRun run, std::string working_folder,
                         const RunRows& rows)
    : path_(std::move(path)), streamed_(IsStreamOutput(path_)), run_(std::move(run)),
      working_folder_(std::move(working_folder)), rows_(rows) {
    worker_.emplace(
        [this](Sheet& sheet) {
            Write(sheet);
            return true;
        },
        [](std::size_t, bool, std::exception_ptr) {});
}

SheetWriter::~SheetWriter() {
    timer_.disconnect();
    if (worker_) worker_->DropWaiting();
}

void SheetWriter::Write(const Sheet& sheet) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text = ContactSheetHtml(sheet.rows, sheet.run, path_, working_folder_);
    WriteFileAtomically(path_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    took_us_ = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
}

SheetRun SheetWriter::RunNow(SheetRun::State state) const {
    SheetRun run = run_;
    run.state = state;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return run;
}

void SheetWriter::Changed() {
    if (timer_.connected() || !worker_) return; // the write already waiting takes these rows too
    // A special file (a FIFO, standard output) takes one sheet, the last: each would follow the
    // one before.
    if (streamed_) return;
    const auto now = std::chrono::steady_clock::now();
    const auto interval = std::max<std::chrono::microseconds>(
        kInterval, std::chrono::microseconds(took_us_ * kShare));
    if (!last_ || now - *last_ >= interval) {
        WriteSoon();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(interval - (now - *last_));
    timer_ = Glib::signal_timeout().connect(
        [this] {
            WriteSoon();
            return false;
        },
        static_cast<unsigned>(wait.count()));
}

// A sheet handed over while another is written replaces any that still waits.
void SheetWriter::WriteSoon() {
    last_ = std::chrono::steady_clock::now();
    worker_->DropWaiting();
    worker_->Post(0, {rows_.InListOrder(), RunNow(SheetRun::State::Running)});
}

void SheetWriter::Finish(bool stopped) {
    const SheetRun::State state = stopped ? SheetRun::State::Stopped : SheetRun::State::Finished;
    timer_.disconnect();
    if (worker_) {
        worker_->DropWaiting();
        worker_.reset(); // once the sheet under way, if any, is in place
    }
    Write({rows_.InListOrder(), RunNow(state)});
}

} // namespace snapvane
