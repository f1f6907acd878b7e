#include "cli/report_writer.h"

#include "files/file_writer.h"

#include <cstdio>

namespace snapvane {

ReportWriter::ReportWriter(std::string destination, std::size_t rows)
    : destination_(std::move(destination)), rows_(rows) {
    if (destination_ == "-") {
        std::fputs(ReportHeader().c_str(), stdout);
        std::fflush(stdout);
    }
}

void ReportWriter::Set(std::size_t index, ReportRow row) {
    rows_.at(index) = std::move(row);
    if (destination_ != "-") return;
    for (; next_ < rows_.size() && rows_[next_]; ++next_)
        std::fputs(ReportLine(*rows_[next_]).c_str(), stdout);
    std::fflush(stdout);
}

void ReportWriter::Finish() {
    if (destination_ == "-") return;
    std::string text = ReportHeader();
    for (const auto& row : rows_)
        if (row) text += ReportLine(*row);
    WriteFileAtomically(destination_,
                        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace snapvane
