#pragma once

#include "image/picture_format.h"
#include "rules/batch_options.h"
#include "rules/command_line.h"
#include "rules/csv_report.h"
#include "rules/json_lines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// One page of a batch: its recipe (its address among it) and where its two files go: its BMP, and
// beside it its picture (PicturePath); or, for a page whose files would have another address's
// name (NameClashes), no path and why it is not loaded.
struct PageTask {
    PageRecipe recipe;
    std::string bmp_path;
    std::string refusal;
    bool operator==(const PageTask&) const = default;
};

// The codecs a page's picture may be written in: its format's, or with auto each of the three.
std::vector<Codec> PictureCodecs(const PageRecipe& recipe);
// Where the page's picture goes when written in codec: its BMP's name with the codec's extension
// (NAME.jpg, NAME.webp, NAME.avif).
std::string PicturePath(const PageTask& task, Codec codec);

// The pages of a run: each address once however many lines give it, and for each page an earlier
// run's row that still holds (--resume).
struct PagePlan {
    std::vector<PageTask> pages;
    std::vector<std::size_t> page_of_line;         // by line of the input: its page
    std::vector<std::optional<ReportRow>> earlier; // by page
};

// The plan of a run over the pages of the list (a recipe a line of the input), with its inputs and
// outputs kept apart (CheckInputsAreNotOutputs) and its destinations checked (CheckDestinations,
// plan/output_checks.h);
// an address on several lines must have the same recipe on each, since it has one pair of files.
// Each page's files are named by its address alone (StableOutputName); of addresses given one name
// (NameClashes), only the first in byte order is loaded, the others fail, saying so.
// With --resume, its report (without one, its JSON Lines) is read for the pages that need not be
// done again, and the leftovers
// of an earlier run are removed. A row kept must have been made with its page's recipe, setting by
// setting (FileSettings): a row made with another is bad usage, and a row that does not say (a
// report of an older version) is done again, as is one whose HTTP status this run does not accept.
// Throws UsageError.
PagePlan PlanPages(const BatchOptions& options, const std::vector<PageRecipe>& lines);

// No file the run reads or writes otherwise (a list of --input, the report, the JSON Lines, the
// contact sheet) may be one that it writes or removes: a page's file, or, with --resume, a
// temporary file of the output folder; nor may the report, the JSON Lines or the sheet be a list.
// Throws UsageError naming both.
void CheckInputsAreNotOutputs(const BatchOptions& options, const std::vector<PageTask>& pages);

// Whether a page of an earlier run need not be done again: its row says ok, names the files this
// run would write (its picture in any of the formats: the row's settings tell whether it is the
// one the recipe asks for), and they are whole pictures (WholePictureSize: each as long as the row
// says, the BMP's headers giving that length, the other picture decoding) of one size, the
// thumbnail's (its width, and its height unless the page is taken whole). A file written over
// (zeros of the same length) or cut short is a page to do again.
bool StillDone(const ReportRow& row, const PageTask& task);

// Room enough on the disk of a report of format for the rows of the plan's lines that it has no
// earlier row for, near enough: each line's row with its address, its files and its settings,
// every figure at its widest, and room besides for what a page tells of itself (its title, where it
// ended) or for the error of a failed one.
std::uint64_t ReportRoom(const PagePlan& plan, ReportFormat format);

// Removes the temporary files that an earlier run, ended before it could finish writing, left in
// the output folder (empty: the working folder); those a running batch is writing, another shard's
// in the same folder, stay (RemoveAbandonedTemporaryFiles).
void RemoveLeftovers(const std::string& output_folder);

} // namespace snapvane
