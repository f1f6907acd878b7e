#include "cli/progress_display.h"

#include "rules/escaped_text.h"
#include "rules/progress_text.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {

ProgressDisplay::ProgressDisplay(std::FILE* out, int total)
    : out_(out), terminal_(::isatty(::fileno(out)) == 1), total_(total) {
    if (terminal_ && total_ > 0) DrawBar();
}

void ProgressDisplay::MakeRoomOn(std::FILE* other) {
    if (!terminal_ || total_ <= 0 || ::isatty(::fileno(other)) != 1) return;
    struct stat mine {
    }, theirs{};
    if (::fstat(::fileno(out_), &mine) != 0 || ::fstat(::fileno(other), &theirs) != 0 ||
        mine.st_rdev != theirs.st_rdev)
        return;
    std::fflush(other);
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
}

void ProgressDisplay::PageDone(const std::string& address, bool ok, const std::string& error) {
    ++done_;
    if (!ok) ++failed_;
    if (!terminal_) {
        std::fprintf(out_, "%s\n", PageDoneLine(done_, total_, address, ok, error).c_str());
    } else {
        // A failure stays on screen above the bar.
        if (!ok) std::fprintf(out_, "\r\033[K%s\n", PageFailedLine(address, error).c_str());
        DrawBar();
    }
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
    const int width = std::clamp(columns - static_cast<int>(counts.size()) - 3, 0, 50);
    const int filled = total_ > 0 ? width * done_ / total_ : width;
    std::fprintf(out_, "\r\033[K[%s%s]%s", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), counts.c_str());
    std::fflush(out_);
}

void ProgressDisplay::Finish() {
    if (terminal_ && total_ > 0) std::fputc('\n', out_);
    std::fflush(out_);
}

} // namespace snapvane
