#pragma once

#include "cli/expression_wait.h"
#include "cli/page_rest.h"
#include "rules/page_recipe.h"

#include <functional>
#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace snapvane {

// Tells a pane of the batch when its loaded page may be taken: at once, or once the page has come
// to rest (PageRest), and in either case only when the page's own expression of --wait-for is true
// (ExpressionWait). Nothing is added to the pane's pages when capturing at the load.
class RestWatcher {
public:
    // recipe: the page's, read as each page is waited for; its capture_at and rest_limit_ms are
    // those of every page the watcher waits for.
    RestWatcher(WebKitWebView* view, const PageRecipe& recipe);
    RestWatcher(const RestWatcher&) = delete;
    RestWatcher& operator=(const RestWatcher&) = delete;

    // A new page is asked for: nothing the pages before it still had under way counts (a resource
    // of a page whose process was ended never tells its end).
    void NewPage();
    // A new document was committed: what the one before said no longer counts.
    void DocumentCommitted();
    // The document is complete: ready is called once it may be taken, or failed with why it may
    // not (its --wait-for expression not true within time_left_ms). Either may be called before
    // this returns. Replaces any wait under way.
    void Wait(int time_left_ms, std::function<void()> ready,
              std::function<void(const std::string&)> failed);
    // Ends the wait under way without a word.
    void Stop();
    // Whether the page's --wait-for expression (if any) was found true in the wait under way.
    bool ConditionMet() const { return recipe_.wait_for.empty() || condition_.Met(); }

private:
    // Calls ready once the rest and the condition both hold.
    void ReadyIfBoth();

    const PageRecipe& recipe_;
    std::unique_ptr<PageRest> rest_; // when capturing at rest
    ExpressionWait condition_;       // with --wait-for
    bool rested_ = false;            // in the wait under way
    std::function<void()> ready_;
};

} // namespace snapvane
