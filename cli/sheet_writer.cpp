#include "cli/sheet_writer.h"

#include "files/file_writer.h"

#include <glibmm/main.h>

namespace snapvane {

namespace {

constexpr std::chrono::milliseconds kInterval(1000);

void WriteSheet(const std::string& path, const std::vector<ReportRow>& rows, const SheetRun& run,
                const std::string& working_folder) {
    const std::string text = ContactSheetHtml(rows, run, path, working_folder);
    WriteFileAtomically(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace

SheetWriter::SheetWriter(std::string path, SheetRun run, std::string working_folder, Rows rows)
    : path_(std::move(path)), run_(std::move(run)), working_folder_(std::move(working_folder)),
      rows_(std::move(rows)), thread_([this] { Work(); }) {}

SheetWriter::~SheetWriter() {
    timer_.disconnect();
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

SheetRun SheetWriter::RunNow(SheetRun::State state) const {
    SheetRun run = run_;
    run.state = state;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return run;
}

void SheetWriter::Changed() {
    if (timer_.connected()) return; // the write already waiting takes these rows too
    const auto now = std::chrono::steady_clock::now();
    if (!last_ || now - *last_ >= kInterval) {
        WriteSoon();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kInterval - (now - *last_));
    timer_ = Glib::signal_timeout().connect(
        [this] {
            WriteSoon();
            return false;
        },
        static_cast<unsigned>(wait.count()));
}

void SheetWriter::WriteSoon() {
    last_ = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(lock_);
        pending_.emplace(rows_(), RunNow(SheetRun::State::Running));
    }
    wake_.notify_one();
}

// Writes each sheet handed over; one handed over while another is written replaces any before it.
// A sheet that cannot be written is passed over: the last one says so.
void SheetWriter::Work() {
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        wake_.wait(hold, [this] { return pending_ || ending_; });
        if (ending_) return;
        auto [rows, run] = std::move(*pending_);
        pending_.reset();
        hold.unlock();
        try {
            WriteSheet(path_, rows, run, working_folder_);
        } catch (const std::exception&) {
        }
        hold.lock();
    }
}

void SheetWriter::Finish(SheetRun::State state) {
    timer_.disconnect();
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    WriteSheet(path_, rows_(), RunNow(state), working_folder_);
}

} // namespace snapvane
