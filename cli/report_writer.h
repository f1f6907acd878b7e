#pragma once

#include "cli/row_outputs.h"
#include "files/file_writer.h"
#include "rules/json_lines.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// The batch's report in one format, CSV (--report) or JSON Lines (--jsonl): a row for each line of
// the list, in input order once the run is over, however it ends.
//
// To standard output ("-") or another special file (a device, a FIFO: IsStreamOutput) each row goes
// out as soon as the rows before it are there, and at the end the rows of pages done after a gap
// (an interrupted run). A report file is kept up to date as the pages finish (a LiveFile, with
// room kept on its disk for the rows to come): each page's rows are added to it as they come, so
// that at any moment it is a well-formed report with a row for each page done; at the end it is
// written again, in input order, in one piece.
class ReportWriter : public RowOutput {
public:
    // rows: the run's, which the writer reads as they come; room: the room a report file keeps on
    // its disk for the rows to come (ReportRoom).
    ReportWriter(std::string destination, ReportFormat format, const RunRows& rows,
                 std::uint64_t room = 0);
    ~ReportWriter() override;
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Makes the report with its header and the rows there already, in place of any file there
    // once they are written. Throws FileError when it cannot (the file there is as it was).
    void Start() override;
    // The row of a page, for each of its lines.
    void PageDone(std::size_t page) override;
    // Writes what is left. Throws FileError when the report file cannot be written in input order
    // (the file then holds what could be added to it as the pages finished), or when rows did not
    // reach standard output or the special file.
    void Finish(bool stopped) override;

private:
    void WriteReadyLines();
    // The report as a whole: its start, and the rows there are, in list order.
    std::string WholeText() const;

    std::string destination_;
    ReportFormat format_;
    const RunRows& rows_;
    std::uint64_t room_;
    std::size_t next_ = 0;         // the first line not yet on standard output
    bool streamed_;                // to standard output or a special file
    std::FILE* stream_ = nullptr;  // where, once open
    int stream_error_ = 0;         // the first failure to write there (errno)
    std::optional<LiveFile> live_; // the report file, while it is kept up to date
};

} // namespace snapvane
