/*
 * Joins two separate waits, for rest and for the expression, into one answer: Wait starts those
 * that apply, and whichever completes the pair calls ready through ReadyIfBoth. When there is no
 * PageRest, rested_ starts true and the expression alone decides.
 */
#include "cli/rest_watcher.h"

#include "rules/seconds_text.h"

namespace snapvane {

RestWatcher::RestWatcher(WebKitWebView* view, const PageRecipe& recipe)
    : recipe_(recipe), condition_(view) {
    if (recipe_.capture_at == PageRecipe::CaptureAt::Rest)
        rest_ = std::make_unique<PageRest>(view, recipe_.rest_limit_ms);
}

void RestWatcher::NewPage() {
    if (rest_) rest_->NewPage();
}

void RestWatcher::DocumentCommitted() {
    if (rest_) rest_->DocumentCommitted();
}

void RestWatcher::Wait(int time_left_ms, std::function<void()> ready,
                       std::function<void(const std::string&)> failed) {
    Stop();
    ready_ = std::move(ready);
    rested_ = !rest_;
    if (!recipe_.wait_for.empty()) {
        condition_.Wait(
            recipe_.wait_for, time_left_ms, [this] { ReadyIfBoth(); },
            [this, failed = std::move(failed)] {
                Stop();
                failed("The page's --wait-for expression was not true within " +
                       SecondsText(recipe_.timeout_ms) + " s");
            });
    }
    if (rest_) {
        rest_->Wait([this] {
            rested_ = true;
            ReadyIfBoth();
        });
    } else {
        // If the expression was already found true or failed inside its own Wait, ready_ is empty
        // and this does nothing.
        ReadyIfBoth();
    }
}

void RestWatcher::Stop() {
    ready_ = nullptr;
    if (rest_) rest_->Stop();
    condition_.Stop();
}

void RestWatcher::ReadyIfBoth() {
    if (!ready_ || !rested_ || !ConditionMet()) return;
    // Taken out first because Stop clears ready_; called last, so that ready may begin another
    // Wait.
    auto ready = std::move(ready_);
    Stop();
    ready();
}

} // namespace snapvane
