#pragma once

#include "browser/worker_thread.h"
#include "cli/row_outputs.h"
#include "rules/contact_sheet.h"

#include <sigc++/connection.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// The batch's contact sheet (--html), kept up to date as the run's rows come: written again,
// atomically, as pages finish, at most once a second (and no more often than twenty times the time
// the last one took, so that a long run's sheet never takes more than a twentieth of a core), and
// at the end; into a special file (a device, a FIFO: IsStreamOutput), only at the end. The sheets
// in between are made and written on a thread of their own (the main loop only copies the rows);
// one that cannot be written is passed over. Needs the main loop.
class SheetWriter : public RowOutput {
public:
    // path: where the sheet goes; run: what it says of the run (its state and time are set here);
    // working_folder: the absolute folder the report's paths and path are relative to; rows: the
    // run's, which the sheet shows in list order.
    SheetWriter(std::string path, SheetRun run, std::string working_folder, const RunRows& rows);
    ~SheetWriter() override;
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // The first sheet, of the rows an earlier run left, if any.
    void Start() override { Changed(); }
    // The rows have changed: the sheet is written again now, or a second after it last was.
    void PageDone(std::size_t) override { Changed(); }
    // Writes the last sheet, Finished or Stopped, once any sheet being written is in place.
    // Throws FileError when it cannot.
    void Finish(bool stopped) override;

private:
    struct Sheet {
        std::vector<ReportRow> rows;
        SheetRun run;
    };
    void Changed();
    void WriteSoon();
    SheetRun RunNow(SheetRun::State state) const;
    void Write(const Sheet& sheet);

    std::string path_;
    bool streamed_; // a special file: the last sheet alone
    SheetRun run_;
    std::string working_folder_;
    const RunRows& rows_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> last_; // the last sheet handed over
    std::atomic<long long> took_us_{0}; // how long the last sheet took to make and write
    sigc::connection timer_;
    std::optional<WorkerThread<Sheet, bool>> worker_;
};

} // namespace snapvane
