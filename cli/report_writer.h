#pragma once

#include "rules/csv_report.h"

#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// The batch's CSV report, one row per address in input order, whatever order the pages finish in.
// To standard output ("-") each row goes out as soon as the rows before it are there; a report
// file is written at the end, in one piece.
class ReportWriter {
public:
    ReportWriter(std::string destination, std::size_t rows);
    void Set(std::size_t index, ReportRow row);
    // Throws FileError when the report file cannot be written.
    void Finish();

private:
    std::string destination_;
    std::vector<std::optional<ReportRow>> rows_;
    std::size_t next_ = 0; // the first row not yet on standard output
};

} // namespace snapvane
