#include "cli/report_writer.h"

#include "files/file_writer.h"
#include "files/output_place.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace snapvane {

ReportWriter::ReportWriter(std::string destination, std::vector<std::size_t> page_of_line,
                           std::uint64_t room)
    : destination_(std::move(destination)), page_of_line_(std::move(page_of_line)), room_(room),
      streamed_(destination_ == "-" || IsStreamOutput(destination_)) {
    std::size_t pages = 0;
    for (const std::size_t page : page_of_line_)
        pages = std::max(pages, page + 1);
    lines_of_page_.resize(pages);
    rows_.resize(pages);
    for (const std::size_t page : page_of_line_)
        ++lines_of_page_[page];
}

ReportWriter::~ReportWriter() {
    if (stream_ && stream_ != stdout) std::fclose(stream_);
}

void ReportWriter::Open() {
    if (streamed_) {
        if (destination_ == "-") {
            stream_ = stdout;
        } else {
            const int fd = OpenStream(PlaceOfOutput(destination_), destination_);
            stream_ = ::fdopen(fd, "w");
            if (!stream_) {
                const int error = errno;
                ::close(fd);
                throw FileError("Cannot create file \"" + destination_ + "\". " +
                                std::strerror(error));
            }
        }
        std::fputs(ReportHeader().c_str(), stream_);
        WriteReadyLines();
        return;
    }
    live_.emplace(destination_, ReportHeader() + held_, room_);
    held_.clear();
}

void ReportWriter::Set(std::size_t page, const ReportRow& row) {
    rows_.at(page) = row;
    if (streamed_) {
        if (stream_) WriteReadyLines();
    } else {
        std::string text;
        for (std::size_t line = 0; line < lines_of_page_[page]; ++line)
            text += ReportLine(row);
        if (live_)
            live_->Add(text);
        else
            held_ += text;
    }
    if (changed_) changed_();
}

std::vector<ReportRow> ReportWriter::Rows() const {
    std::vector<ReportRow> rows;
    for (const std::size_t page : page_of_line_)
        if (rows_[page]) rows.push_back(*rows_[page]);
    return rows;
}

void ReportWriter::WriteReadyLines() {
    for (; next_ < page_of_line_.size() && rows_[page_of_line_[next_]]; ++next_)
        std::fputs(ReportLine(*rows_[page_of_line_[next_]]).c_str(), stream_);
    if (std::fflush(stream_) != 0 && stream_error_ == 0) stream_error_ = errno;
}

void ReportWriter::Finish() {
    if (streamed_) {
        if (!stream_) return;
        for (; next_ < page_of_line_.size(); ++next_)
            if (const auto& row = rows_[page_of_line_[next_]])
                std::fputs(ReportLine(*row).c_str(), stream_);
        // A row that did not get through (a device that is full, a reader gone) is a report not
        // written, as it is for a file.
        if (std::fflush(stream_) != 0 && stream_error_ == 0) stream_error_ = errno;
        if (std::ferror(stream_) && stream_error_ == 0) stream_error_ = EIO;
        if (stream_ != stdout && std::fclose(stream_) != 0 && stream_error_ == 0)
            stream_error_ = errno;
        stream_ = nullptr;
        if (stream_error_ != 0)
            throw FileError((destination_ == "-" ? std::string("Cannot write to standard output")
                                                 : "Cannot write file \"" + destination_ + "\"") +
                            ". " + std::strerror(stream_error_));
        return;
    }
    std::string text = ReportHeader();
    for (const std::size_t page : page_of_line_)
        if (rows_[page]) text += ReportLine(*rows_[page]);
    const std::span<const std::uint8_t> whole(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    if (live_)
        live_->Finish(whole);
    else
        WriteFileAtomically(destination_, whole);
}

} // namespace snapvane
