#pragma once

#include "browser/worker_thread.h"
#include "image/bitmap.h"
#include "image/quality_curve.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace snapvane {

// Measures a miniature's whole size and quality curve on a thread of its own and hands it to the
// main loop, which never waits for it. Only the answer to the latest request is handed over: a
// request made while another is measured replaces any still waiting, and a curve whose request has
// been overtaken is dropped.
class QualityCurveWorker {
public:
    // Called on the main loop with the complete curve of the latest request, or with none and the
    // reason why it could not be measured.
    using CurveReady = std::function<void(std::shared_ptr<QualityCurve> curve, std::string error)>;

    // Must be made on the thread that runs the main loop.
    explicit QualityCurveWorker(CurveReady ready);
    // Waits for the curve under way, if any (tens of milliseconds), and drops it.
    ~QualityCurveWorker() { worker_.DropWaiting(); }
    QualityCurveWorker(const QualityCurveWorker&) = delete;
    QualityCurveWorker& operator=(const QualityCurveWorker&) = delete;

    void Request(const Bitmap& miniature, bool grayscale, bool progressive);
    // Forgets the requests made so far: no answer of theirs will be handed over.
    void Cancel();

private:
    void Arrived(std::size_t number, std::shared_ptr<QualityCurve> curve, std::exception_ptr error);

    CurveReady ready_;
    std::size_t requested_ = 0; // the number of the latest request
    WorkerThread<QualityCurve, std::shared_ptr<QualityCurve>> worker_;
};

} // namespace snapvane
