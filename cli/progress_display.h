#pragma once

#include "cli/row_outputs.h"

#include <sigc++/connection.h>

#include <cstdio>
#include <string>

namespace snapvane {

// How far a batch has come, on standard error: a bar redrawn in place (pages done of all, failures
// so far) when that is a terminal, one plain line a page otherwise. A failure stays on a line of
// its own above the bar, and so does the notice, once, that the output folder is full. When the
// rows go to the same terminal on standard output, the bar makes room for each (it starts at the
// left of an empty line) and is drawn again below it once the row is out, from the main loop.
class ProgressDisplay : public RowOutput {
public:
    // total: the pages this run does; rows: the run's; output_folder: as given ("" for the working
    // folder), for the notice.
    ProgressDisplay(std::FILE* out, int total, const RunRows& rows, std::string output_folder);
    ~ProgressDisplay() override;
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Draws the bar of no page done.
    void Start() override;
    void PageDone(std::size_t page) override;
    // Ends the bar's line, so that what follows starts on a line of its own.
    void Finish(bool stopped) override;

private:
    // Clears the bar's line when what follows may be written to the same terminal on standard
    // output. Whether it did.
    bool MakeRoomOnStandardOutput();
    // A line of its own, above the bar on a terminal, escaped likewise.
    void Say(const std::string& line);
    void DrawBar();
    // From the main loop, once the outputs have written what they are writing.
    void DrawBarSoon();

    std::FILE* out_;
    bool terminal_;
    int total_;
    const RunRows& rows_;
    std::string output_folder_;
    int done_ = 0;
    int failed_ = 0;
    bool said_full_ = false;
    sigc::connection redraw_; // the bar drawn again once the outputs have written a row
};

} // namespace snapvane
