/*
 * Keeps one row per page and passes the run's events to the outputs in the order they were added.
 * PageDone stores the row before telling the outputs, which get only the page number. Exceptions
 * derived from std::exception in Start and Finish become a message and a false result.
 */
#include "cli/row_outputs.h"

#include "rules/escaped_text.h"

#include <algorithm>
#include <cstdio>

namespace snapvane {

RunRows::RunRows(std::vector<std::size_t> page_of_line) : page_of_line_(std::move(page_of_line)) {
    std::size_t pages = 0;
    // Pages count from 0, so the highest number plus 1 sizes both tables: lines {0, 1, 0} make 2
    // pages, on 2 lines and 1.
    for (const std::size_t page : page_of_line_)
        pages = std::max(pages, page + 1);
    lines_of_page_.resize(pages);
    rows_.resize(pages);
    for (const std::size_t page : page_of_line_)
        ++lines_of_page_[page];
}

void RunRows::Set(std::size_t page, ReportRow row) {
    rows_.at(page) = std::move(row);
}

std::vector<ReportRow> RunRows::InListOrder() const {
    std::vector<ReportRow> rows;
    for (const std::size_t page : page_of_line_)
        if (rows_[page]) rows.push_back(*rows_[page]);
    return rows;
}

void RowOutputs::Add(std::unique_ptr<RowOutput> output, std::string option, std::string name) {
    outputs_.push_back({std::move(output), std::move(option), std::move(name)});
}

bool RowOutputs::Start() {
    for (Output& output : outputs_) {
        try {
            output.output->Start();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "snapvane: %s: %s\n", output.option.c_str(),
                         EscapedText(error.what()).c_str());
            // Outputs after the failed one are never started; those before it stay started.
            return false;
        }
    }
    return true;
}

void RowOutputs::PageDone(std::size_t page, ReportRow row) {
    rows_.Set(page, std::move(row));
    for (Output& output : outputs_)
        output.output->PageDone(page);
}

bool RowOutputs::Finish(bool stopped) {
    bool written = true;
    for (Output& output : outputs_) {
        try {
            output.output->Finish(stopped);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "snapvane: %s could not be written: %s\n", output.name.c_str(),
                         EscapedText(error.what()).c_str());
            written = false;
        }
    }
    return written;
}

} // namespace snapvane
