/*
 * Evaluates a script expression in a web view again and again until it is true or the time runs
 * out. Each answer either ends the wait or sets a timer for the next try, while a separate timeout
 * bounds the whole. Both endings go through Stop(), so at most one of the two callbacks runs.
 */
#include "cli/expression_wait.h"

#include "browser/guarded.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace snapvane {
namespace {

// How often the expression is tried.
constexpr int kPollMs = 50;

} // namespace

ExpressionWait::ExpressionWait(WebKitWebView* view) : view_(view) {}

ExpressionWait::~ExpressionWait() {
    Stop();
}

void ExpressionWait::Wait(const std::string& expression, int time_left_ms,
                          std::function<void()> met, std::function<void()> failed) {
    Stop();
    // The newline keeps a trailing line comment in the expression from swallowing the bracket:
    // "ready // x" still closes.
    script_ = "!!(" + expression + "\n)";
    met_ = false;
    on_met_ = std::move(met);
    on_failed_ = std::move(failed);
    // The interval is unsigned, so a time left of -20 becomes 1 ms rather than a huge wait.
    timeout_ = Glib::signal_timeout().connect(
        [this] {
            Guarded([this] {
                // Taken out first, as Stop() empties the member; the callback may then start
                // another Wait().
                auto fail = std::move(on_failed_);
                Stop();
                fail();
            });
            return false;
        },
        std::max(1, time_left_ms));
    Evaluate();
}

void ExpressionWait::Stop() {
    on_met_ = nullptr;
    on_failed_ = nullptr;
    timeout_.disconnect();
    poll_.disconnect();
    if (evaluation_) {
        // The cancelled evaluation still reaches OnEvaluated, which returns there without touching
        // self.
        g_cancellable_cancel(evaluation_);
        g_object_unref(evaluation_);
        evaluation_ = nullptr;
    }
}

void ExpressionWait::Evaluate() {
    evaluation_ = g_cancellable_new();
    webkit_web_view_evaluate_javascript(view_, script_.c_str(), -1, nullptr, nullptr, evaluation_,
                                        OnEvaluated, this);
}

void ExpressionWait::OnEvaluated(GObject* view, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // Cancelled: the waiter may be gone.
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    // An expression that throws (what it reads is not there yet) is not true.
    const bool met = value && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    // Called by the engine: an error must not cross into it (browser/guarded.h).
    Guarded([=] { static_cast<ExpressionWait*>(self)->Evaluated(met); });
}

void ExpressionWait::Evaluated(bool met) {
    g_clear_object(&evaluation_);
    if (!on_met_) return;
    if (met) {
        met_ = true;
        auto on_met = std::move(on_met_);
        Stop();
        on_met();
        return;
    }
    // Set only after an answer, so evaluations never overlap: one taking 30 ms puts the starts
    // about 80 ms apart.
    poll_ = Glib::signal_timeout().connect(
        [this] {
            Evaluate();
            return false;
        },
        kPollMs);
}

} // namespace snapvane
