/*
 * Counts finished and failed pages and shows them on out_ as a bar or as plain lines. PageDone
 * drives it: it reads the page's row, which must be in rows_ before the call, updates the counts
 * and then prints. The bar ends without a newline, so whatever is printed next on the terminal
 * first returns to the left edge and erases it. When standard output is the same terminal, the
 * redraw waits in redraw_ for the main loop, and Finish draws a bar that is still waiting.
 */
#include "cli/progress_display.h"

#include "rules/escaped_text.h"
#include "rules/progress_text.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {
namespace {

// Whether a page's error is the file system's being full.
bool IsDiskFull(const std::string& error) {
    // Only the message is at hand here, so its ending is compared with the system's wording for a
    // full disk or an exceeded quota.
    for (const int code : {ENOSPC, EDQUOT}) {
        const std::string reason = std::strerror(code);
        if (error.size() >= reason.size() && error.ends_with(reason)) return true;
    }
    return false;
}

} // namespace

ProgressDisplay::ProgressDisplay(std::FILE* out, int total, const RunRows& rows,
                                 std::string output_folder)
    : out_(out), terminal_(::isatty(::fileno(out)) == 1), total_(total), rows_(rows),
      output_folder_(std::move(output_folder)) {}

ProgressDisplay::~ProgressDisplay() {
    // The idle handler captures this, so it must not outlive the object.
    redraw_.disconnect();
}

void ProgressDisplay::Start() {
    if (!terminal_ || total_ <= 0) return;
    // The report's header may follow on the same terminal: the bar comes below it.
    if (MakeRoomOnStandardOutput())
        DrawBarSoon();
    else
        DrawBar();
}

void ProgressDisplay::DrawBarSoon() {
    // One pending redraw is enough: DrawBar reads the counts when it runs, so pages finished
    // meanwhile are included.
    if (redraw_.connected()) return;
    redraw_ = Glib::signal_idle().connect([this] {
        DrawBar();
        return false;
    });
}

bool ProgressDisplay::MakeRoomOnStandardOutput() {
    if (!terminal_ || total_ <= 0 || ::isatty(::fileno(stdout)) != 1) return false;
    struct stat mine {
    }, theirs{};
    if (::fstat(::fileno(out_), &mine) != 0 || ::fstat(::fileno(stdout), &theirs) != 0 ||
        mine.st_rdev != theirs.st_rdev)
        return false;
    // The two streams have separate buffers: both are flushed here, so that the row written next
    // lands on the emptied line.
    std::fflush(stdout);
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    return true;
}

void ProgressDisplay::PageDone(std::size_t page) {
    const ReportRow& row = *rows_.OfPage(page);
    ++done_;
    if (!row.ok) ++failed_;
    if (!row.ok && !said_full_ && IsDiskFull(row.error)) {
        said_full_ = true;
        Say("snapvane: the output folder '" + (output_folder_.empty() ? "." : output_folder_) +
            "' is full: the pages that follow fail until there is room");
    }
    if (!terminal_) {
        std::fprintf(out_, "%s\n", PageDoneLine(done_, total_, row.url, row.ok, row.error).c_str());
        std::fflush(out_);
        return;
    }
    const bool room_made = MakeRoomOnStandardOutput();
    // A failure stays on screen above the bar.
    if (!row.ok) std::fprintf(out_, "\r\033[K%s\n", PageFailedLine(row.url, row.error).c_str());
    if (room_made)
        DrawBarSoon();
    else
        DrawBar();
    std::fflush(out_);
}

void ProgressDisplay::Say(const std::string& line) {
    std::fprintf(out_, terminal_ ? "\r\033[K%s\n" : "%s\n", EscapedText(line).c_str());
    if (terminal_) DrawBar();
    std::fflush(out_);
}

void ProgressDisplay::DrawBar() {
    winsize size{};
    const int columns =
        ::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    char counts_text[80];
    std::snprintf(counts_text, sizeof counts_text,
                  failed_ ? " %d/%d pages, %d failed" : " %d/%d pages", done_, total_, failed_);
    const std::string counts = counts_text;
    // The 3 covers the two brackets and one free column, so the line does not wrap. With 40
    // columns and 5 of 20 pages done, the counts take 11 characters, which leaves a width of 26: 6
    // marks and 20 dots.
    const int width = std::clamp(columns - static_cast<int>(counts.size()) - 3, 0, 50);
    const int filled = total_ > 0 ? width * done_ / total_ : width;
    std::fprintf(out_, "\r\033[K[%s%s]%s", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), counts.c_str());
    std::fflush(out_);
}

void ProgressDisplay::Finish(bool) {
    if (redraw_.connected()) {
        redraw_.disconnect();
        DrawBar();
    }
    if (terminal_ && total_ > 0) std::fputc('\n', out_);
    std::fflush(out_);
}

} // namespace snapvane
