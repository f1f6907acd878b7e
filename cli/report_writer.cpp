/*
 * Writes a run's rows as a report in one of two ways, chosen once from the destination. A stream
 * cannot be rewritten, so next_ walks the lines of the list and holds back at the first whose page
 * has no row yet. A file takes rows through live_ in the order the pages finish, and Finish then
 * writes it whole in list order. Start comes first: until it has run, PageDone writes nothing, and
 * Start itself picks up the rows already in rows_.
 */
#include "cli/report_writer.h"

#include "files/file_writer.h"
#include "files/output_place.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace snapvane {

ReportWriter::ReportWriter(std::string destination, ReportFormat format, const RunRows& rows,
                           std::uint64_t room)
    : destination_(std::move(destination)), format_(format), rows_(rows), room_(room),
      streamed_(destination_ == "-" || IsStreamOutput(destination_)) {}

ReportWriter::~ReportWriter() {
    // Finish clears stream_, so this closes only a stream that Finish did not get to; standard
    // output is left open for the rest of the program.
    if (stream_ && stream_ != stdout) std::fclose(stream_);
}

void ReportWriter::Start() {
    if (streamed_) {
        if (destination_ == "-") {
            stream_ = stdout;
        } else {
            const int fd = OpenStream(PlaceOfOutput(destination_), destination_);
            stream_ = ::fdopen(fd, "w");
            if (!stream_) {
                // Kept before close, which may change errno.
                const int error = errno;
                ::close(fd);
                throw FileError("Cannot create file \"" + destination_ + "\". " +
                                std::strerror(error));
            }
        }
        std::fputs(ReportStart(format_).c_str(), stream_);
        WriteReadyLines();
        return;
    }
    // The rows of an earlier run, as they would have come.
    live_.emplace(destination_, WholeText(), room_);
}

std::string ReportWriter::WholeText() const {
    std::string text = ReportStart(format_);
    for (const std::size_t page : rows_.PageOfLine())
        if (const auto& row = rows_.OfPage(page)) text += ReportRowLine(format_, *row);
    return text;
}

void ReportWriter::PageDone(std::size_t page) {
    if (streamed_) {
        if (stream_) WriteReadyLines();
        return;
    }
    std::string text;
    // A page that stands on three lines of the list adds its row three times, in one Add.
    for (std::size_t line = 0; line < rows_.LinesOf(page); ++line)
        text += ReportRowLine(format_, *rows_.OfPage(page));
    if (live_) live_->Add(text);
}

void ReportWriter::WriteReadyLines() {
    const std::vector<std::size_t>& pages = rows_.PageOfLine();
    for (; next_ < pages.size() && rows_.OfPage(pages[next_]); ++next_)
        std::fputs(ReportRowLine(format_, *rows_.OfPage(pages[next_])).c_str(), stream_);
    if (std::fflush(stream_) != 0 && stream_error_ == 0) stream_error_ = errno;
}

void ReportWriter::Finish(bool) {
    if (streamed_) {
        if (!stream_) return;
        const std::vector<std::size_t>& pages = rows_.PageOfLine();
        for (; next_ < pages.size(); ++next_)
            if (const auto& row = rows_.OfPage(pages[next_]))
                std::fputs(ReportRowLine(format_, *row).c_str(), stream_);
        // A row that did not get through (a device that is full, a reader gone) is a report not
        // written, as it is for a file.
        if (std::fflush(stream_) != 0 && stream_error_ == 0) stream_error_ = errno;
        // An earlier write may have failed while the last flush succeeds. Only the stream's error
        // flag tells of it then, so EIO stands in for the lost errno.
        if (std::ferror(stream_) && stream_error_ == 0) stream_error_ = EIO;
        if (stream_ != stdout && std::fclose(stream_) != 0 && stream_error_ == 0)
            stream_error_ = errno;
        // Cleared before the throw below, or the destructor would close the stream a second time.
        stream_ = nullptr;
        if (stream_error_ != 0)
            throw FileError((destination_ == "-" ? std::string("Cannot write to standard output")
                                                 : "Cannot write file \"" + destination_ + "\"") +
                            ". " + std::strerror(stream_error_));
        return;
    }
    const std::string text = WholeText();
    const std::span<const std::uint8_t> whole(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    if (live_)
        live_->Finish(whole);
    else
        WriteFileAtomically(destination_, whole);
}

} // namespace snapvane
