#pragma once

#include "browser/worker_thread.h"
#include "image/bitmap.h"
#include "page/page_row.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace snapvane {

// The miniature's size for a page drawn page_width × page_height: the recipe's --thumb, or, for a
// picture of its own proportions (--full-page, --selector), --thumb's width and the height that
// keeps them (1 to 8192).
PixelSize MiniatureSize(const PageRecipe& recipe, int page_width, int page_height);

// Turns drawn pages into their files on threads of their own: the reduction, both encodings, the
// quality figures and the writing happen while the panes load the next pages. Each page goes to the
// thread with the fewest pages waiting (a search of three formats for a target takes a hundred
// times JPEG's alone: one thread would hold the run back). What became of each page, its files or
// why it has none, is handed back on the main loop when done, a thread's pages in the order given.
class ThumbnailWriter {
public:
    using Done = std::function<void(std::size_t index, PageOutcome outcome)>;

    // Must be made on the thread that runs the main loop; done is called there. When it goes, it
    // finishes the pages already given, without reporting them. threads: at least 1.
    ThumbnailWriter(int threads, Done done);

    // The drawn page is made into its files as its task's recipe says; outcome: what became of it
    // so far.
    void Add(std::size_t index, PageOutcome outcome, Bitmap page);
    // Waits until every page given has its files, and calls done for each of them before it
    // returns, without the main loop: for a program that ends there.
    void Finish();

private:
    struct Job {
        PageOutcome outcome;
        Bitmap page;
    };

    PageOutcome Write(const Job& job) const;

    struct Worker {
        explicit Worker(ThumbnailWriter& writer);
        int waiting = 0;                       // pages given and not yet back
        WorkerThread<Job, PageOutcome> thread; // last: it starts when the rest is ready
    };
    Done done_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace snapvane
