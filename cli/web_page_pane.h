#pragma once

#include "browser/guarded.h"
#include "cli/load_event_watch.h"
#include "cli/pane_context.h"
#include "cli/rest_watcher.h"
#include "page/page_pane.h"
#include "rules/batch_options.h"

#include <memory>

namespace snapvane {

// The batch's pane over the engine: a view of its own engine context (PaneContext), never shown,
// with what a page may ask of it answered at once (HeadlessPolicies), and the watch for when its
// page comes to rest (RestWatcher). It passes the engine's signals on to its listener, each
// guarded: an error escaping the listener goes to the listener's HandlerFailed.
class WebPagePane : public PagePane {
public:
    // Throws when the engine's view cannot be made.
    WebPagePane(const BatchOptions& options, PaneListener& listener);
    ~WebPagePane() override;
    WebPagePane(const WebPagePane&) = delete;
    WebPagePane& operator=(const WebPagePane&) = delete;

    void Load(const PageTask& task) override;
    void AwaitRest(int time_left_ms) override;
    void StopRest() override;
    bool ConditionMet() const override;
    void Draw(Bitmap& page, Drawn done) override;
    void CancelDrawing() override;
    PageFacts Facts() const override;
    bool Loading() const override;
    bool Responsive() const override;
    void EndProcess() override;
    void ShowEmptyPage() override;
    void Renew() override;
    void Forget(std::function<void()> done) override;

private:
    // A view of the pane is made (the first, or a new one): its signals go to the listener.
    void Attach(TWebBrowser& browser);
    void Detach(TWebBrowser& browser);
    void Guard(const std::function<void()>& call) const { Guarded(call, errors_); }

    const BatchOptions& options_;
    PageRecipe recipe_; // the page's, the run's until the first page
    PaneListener& listener_;
    HandlerErrorSink errors_;                    // the listener's HandlerFailed
    std::unique_ptr<RestWatcher> rest_;          // of the pane's view
    std::unique_ptr<LoadEventWatch> load_event_; // of the pane's view
    bool going_on_ = false;             // let go elsewhere since a load that left before its end
    std::unique_ptr<PaneContext> pane_; // the engine context and the view in it
};

} // namespace snapvane
