#pragma once

#include <cstdio>
#include <string>

namespace snapvane {

// How far a batch has come, on standard error: a bar redrawn in place (pages done of all, failures
// so far) when that is a terminal, one plain line a page otherwise.
class ProgressDisplay {
public:
    ProgressDisplay(std::FILE* out, int total);
    // Clears the bar's line when what follows is written to the same terminal on another stream
    // (the report on standard output): it starts at the left of an empty line, and the next
    // PageDone or Say draws the bar again below it.
    void MakeRoomOn(std::FILE* other);
    void PageDone(const std::string& address, bool ok, const std::string& error);
    // A line of its own, above the bar on a terminal, escaped likewise.
    void Say(const std::string& line);
    // Ends the bar's line, so that what follows starts on a line of its own.
    void Finish();

private:
    void DrawBar();

    std::FILE* out_;
    bool terminal_;
    int total_;
    int done_ = 0;
    int failed_ = 0;
};

} // namespace snapvane
