#pragma once

#include "files/file_writer.h"
#include "rules/csv_report.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// The batch's CSV report: a row for each line of the list, in input order once the run is over,
// however it ends. Pages are numbered apart from lines: a page given on several lines has a row on
// each of them.
//
// To standard output ("-") or another special file (a device, a FIFO: IsStreamOutput) each row goes
// out as soon as the rows before it are there, and at the end the rows of pages done after a gap
// (an interrupted run). A report file is kept up to date as the pages finish (a LiveFile, with
// room kept on its disk for the rows to come): each page's rows are added to it as they come, so
// that at any moment it is a well-formed CSV with a row for each page done; at the end it is
// written again, in input order, in one piece.
class ReportWriter {
public:
    // page_of_line: for each line of the list, the number of its page; room: the room a report file
    // keeps on its disk for the rows to come (ReportRoom).
    ReportWriter(std::string destination, std::vector<std::size_t> page_of_line,
                 std::uint64_t room = 0);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Makes the report with its header and the rows already set, in place of any file there
    // once they are written. Throws FileError when it cannot (the file there is as it was).
    void Open();
    // The row of a page, for each of its lines.
    void Set(std::size_t page, const ReportRow& row);
    // Called after each Set (the contact sheet follows the report).
    void OnSet(std::function<void()> changed) { changed_ = std::move(changed); }
    // The rows of the lines whose pages are done, in input order.
    std::vector<ReportRow> Rows() const;
    // Writes what is left. Throws FileError when the report file cannot be written in input order
    // (the file then holds what could be added to it as the pages finished), or when rows did not
    // reach standard output or the special file.
    void Finish();

private:
    void WriteReadyLines();

    std::string destination_;
    std::vector<std::size_t> page_of_line_;
    std::uint64_t room_;
    std::vector<std::size_t> lines_of_page_;     // how many lines give each page
    std::vector<std::optional<ReportRow>> rows_; // by page
    std::size_t next_ = 0;                       // the first line not yet on standard output
    bool streamed_;                              // to standard output or a special file
    std::FILE* stream_ = nullptr;                // where, once open
    int stream_error_ = 0;                       // the first failure to write there (errno)
    std::optional<LiveFile> live_;               // the report file, while it is kept up to date
    std::string held_;                           // rows set before Open
    std::function<void()> changed_;
};

} // namespace snapvane
