#pragma once

#include "browser/worker_thread.h"
#include "image/bitmap.h"
#include "page/page_row.h"

#include <cstddef>
#include <functional>

namespace snapvane {

// The miniature's size for a page drawn page_width × page_height: the recipe's --thumb, or, for a
// picture of its own proportions (--full-page, --selector), --thumb's width and the height that
// keeps them (1 to 8192).
PixelSize MiniatureSize(const PageRecipe& recipe, int page_width, int page_height);

// Turns drawn pages into their files on a thread of its own: the reduction, both encodings, the
// quality figures and the writing happen while the panes load the next pages. What became of each
// page, its files or why it has none, is handed back on the main loop, in the order the pages were
// given.
class ThumbnailWriter {
public:
    using Done = std::function<void(std::size_t index, PageOutcome outcome)>;

    // Must be made on the thread that runs the main loop; done is called there. When it goes, it
    // finishes the pages already given, without reporting them.
    explicit ThumbnailWriter(Done done);

    // The drawn page is made into its files as its task's recipe says; outcome: what became of it
    // so far.
    void Add(std::size_t index, PageOutcome outcome, Bitmap page);

private:
    struct Job {
        PageOutcome outcome;
        Bitmap page;
    };

    PageOutcome Write(const Job& job) const;

    WorkerThread<Job, PageOutcome> worker_;
};

} // namespace snapvane
