#pragma once

#include <sigc++/connection.h>

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace snapvane {

// Waits until a script expression of the page's (--wait-for) is true, trying it every so often.
class ExpressionWait {
public:
    explicit ExpressionWait(WebKitWebView* view);
    ~ExpressionWait();
    ExpressionWait(const ExpressionWait&) = delete;
    ExpressionWait& operator=(const ExpressionWait&) = delete;

    // Tries expression until it is true, then calls met; or, when it is not true within
    // time_left_ms, calls failed. Either may be called before this returns. Replaces any wait
    // under way.
    void Wait(const std::string& expression, int time_left_ms, std::function<void()> met,
              std::function<void()> failed);
    // Ends the wait under way without a word.
    void Stop();
    // Whether the expression was found true in the wait under way (or the last one).
    bool Met() const { return met_; }

private:
    static void OnEvaluated(GObject* view, GAsyncResult* result, void* self);
    void Evaluate();
    void Evaluated(bool met);

    WebKitWebView* view_;
    std::string script_;
    bool met_ = false;
    std::function<void()> on_met_;
    std::function<void()> on_failed_;
    sigc::connection timeout_;           // the most the wait may take
    sigc::connection poll_;              // the next evaluation
    GCancellable* evaluation_ = nullptr; // the evaluation under way
};

} // namespace snapvane
