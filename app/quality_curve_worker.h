#pragma once

#include "image/bitmap.h"
#include "image/quality_curve.h"

#include <glibmm/dispatcher.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace snapvane {

// Measures a miniature's whole size and quality curve on a thread of its own and hands it to the
// main loop, which never waits for it. Only the curve of the latest request is handed over: a
// request made while another is measured replaces any still waiting, and a curve whose request has
// been overtaken is dropped.
class QualityCurveWorker {
public:
    // Called on the main loop with the complete curve of the latest request.
    using CurveReady = std::function<void(std::shared_ptr<QualityCurve>)>;

    // Must be made on the thread that runs the main loop.
    explicit QualityCurveWorker(CurveReady ready);
    // Waits for the curve under way, if any (tens of milliseconds), and drops it.
    ~QualityCurveWorker();
    QualityCurveWorker(const QualityCurveWorker&) = delete;
    QualityCurveWorker& operator=(const QualityCurveWorker&) = delete;

    void Request(const Bitmap& miniature, bool grayscale, bool progressive);
    // Forgets the requests made so far: no curve of theirs will be handed over.
    void Cancel();

private:
    void Work();
    void Deliver();

    CurveReady ready_;
    Glib::Dispatcher curve_done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<QualityCurve> waiting_;
    unsigned long requested_ = 0; // the number of the latest request
    unsigned long waiting_number_ = 0;
    std::shared_ptr<QualityCurve> done_;
    unsigned long done_number_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace snapvane
