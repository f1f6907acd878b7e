#pragma once

#include "rules/csv_report.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// The rows of a batch so far, page by page, and the lines of the list they go on: what every output
// of the run reads. Pages are numbered apart from lines: a page given on several lines has a row on
// each of them.
class RunRows {
public:
    // page_of_line: for each line of the list, the number of its page.
    explicit RunRows(std::vector<std::size_t> page_of_line);

    void Set(std::size_t page, ReportRow row);
    // The page's row; none while it is not done.
    const std::optional<ReportRow>& OfPage(std::size_t page) const { return rows_.at(page); }
    const std::vector<std::size_t>& PageOfLine() const { return page_of_line_; }
    // How many lines of the list give the page.
    std::size_t LinesOf(std::size_t page) const { return lines_of_page_.at(page); }
    // The rows of the lines whose pages are done, in list order.
    std::vector<ReportRow> InListOrder() const;

private:
    std::vector<std::size_t> page_of_line_;
    std::vector<std::size_t> lines_of_page_;
    std::vector<std::optional<ReportRow>> rows_; // by page
};

// One output of a batch's rows: the CSV report, JSON Lines, the contact sheet, the progress line.
// It reads the rows from the run's RunRows, which hold the rows of an earlier run (--resume) from
// the start, and is told when the run starts, of each page done as its row comes, and when the run
// ends. The next output is one more of these.
class RowOutput {
public:
    virtual ~RowOutput() = default;
    // Before the first page. Throws FileError when what it writes cannot be made.
    virtual void Start() {}
    // The page's row is in the run's rows.
    virtual void PageDone(std::size_t page) = 0;
    // The run is over: every page done, or stopped (a signal, the display lost) after some. Throws
    // FileError when what it writes cannot be written.
    virtual void Finish(bool stopped) = 0;
};

// A run's rows and the outputs they go to: a row given here goes into the rows, then to each output
// in the order they were added.
class RowOutputs {
public:
    explicit RowOutputs(std::vector<std::size_t> page_of_line) : rows_(std::move(page_of_line)) {}

    const RunRows& Rows() const { return rows_; }
    // A row an earlier run left, kept: in the rows from the start, for no output to be told of.
    void Keep(std::size_t page, ReportRow row) { rows_.Set(page, std::move(row)); }
    // option: the option that asked for it ("--report"), named when it cannot start; name: what it
    // is called when it cannot be written ("the report").
    void Add(std::unique_ptr<RowOutput> output, std::string option, std::string name);
    // Starts each output. False, saying why on standard error, when one cannot start (a file that
    // cannot be made): the run is bad usage.
    bool Start();
    void PageDone(std::size_t page, ReportRow row);
    // Finishes each output, whatever the others do. False, saying why on standard error, when one
    // could not write what it holds.
    bool Finish(bool stopped);

private:
    struct Output {
        std::unique_ptr<RowOutput> output;
        std::string option;
        std::string name;
    };
    RunRows rows_;
    std::vector<Output> outputs_;
};

} // namespace snapvane
