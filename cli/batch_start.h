#pragma once

#include "rules/batch_options.h"
#include "rules/page_list.h"

#include <functional>
#include <string>
#include <vector>

namespace snapvane {

// What the batch has before its first page: the list, the stop signals taken, and the X server
// coming up (started only when there is no display). Values and functions, not the objects that
// hold them: the front ends (entry/front_ends.h) carry their own copy of the code below them, and
// the signals' state is this program's.
struct BatchStart {
    // The list, read, a recipe a line (only the shard's lines with --shard).
    std::vector<PageRecipe> pages;
    std::string started; // when the run began, "YYYY-MM-DD HH:MM:SS UTC"
    // The first of the stop signals that came (SIGINT, SIGTERM, SIGHUP), or 0; wake_fd is readable
    // once one came.
    std::function<int()> stop_signal;
    int wake_fd = -1;
    // Waits until the X server started for the run accepts clients and points this process (and
    // those it starts) at it; empty when the run uses the display it was given.
    std::function<void()> wait_for_display;
    // Ends that X server and removes its files now, for a program that ends without going back;
    // empty as wait_for_display is.
    std::function<void()> end_display;
};

// The pages of the list file path ("-": standard input), as ReadPageList reads them. Throws
// UsageError naming --input and the file (ListName).
std::vector<ListedPage> ReadListFile(const std::string& path);
// "--input: 'PATH': ", before what is wrong with the list file path.
std::string ListName(const std::string& path);

// The start of snapvane --batch, which needs neither the toolkit nor the engine: reads the list
// (an interrupt meanwhile ends the program at once, as usual), takes the stop signals, starts the
// X server in the background, then calls pages with all of it and returns its status. Returns 2
// for a list that cannot be read and 1 when the X server cannot be started, without calling pages.
int StartBatch(const BatchOptions& options, const std::function<int(BatchStart&)>& pages);

// What StartBatch does once it has the list, for a front end that takes pages without one (the
// service): takes the stop signals, starts the X server in the background when there is no
// display, then calls run with them (no pages) and returns its status; 1 when the X server cannot
// be started, without calling run.
int StartHeadless(const std::function<int(BatchStart&)>& run);

} // namespace snapvane
