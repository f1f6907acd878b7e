#pragma once

#include "browser/worker_thread.h"
#include "image/bitmap.h"
#include "image/picture_format.h"
#include "image/quality_curve.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace snapvane {

// Measures a miniature's whole size and quality curve in each of several formats on a thread of its
// own and hands each curve to the main loop as soon as it is complete, in the order of the formats;
// the main loop never waits for them. Only the answers to the latest request are handed over: a
// request made while another is measured drops the formats still waiting, and a curve whose
// request has been overtaken is dropped.
class QualityCurveWorker {
public:
    // Called on the main loop with a complete curve of the latest request, or with none and the
    // reason why the curve of format could not be measured.
    using CurveReady = std::function<void(const PictureFormat& format,
                                          std::shared_ptr<QualityCurve> curve, std::string error)>;

    // Must be made on the thread that runs the main loop.
    explicit QualityCurveWorker(CurveReady ready);
    // Waits for the curve under way, if any (at most a few hundred milliseconds), and drops it.
    ~QualityCurveWorker() { worker_.DropWaiting(); }
    QualityCurveWorker(const QualityCurveWorker&) = delete;
    QualityCurveWorker& operator=(const QualityCurveWorker&) = delete;

    void Request(const Bitmap& miniature, const std::vector<PictureFormat>& formats);
    // Forgets the requests made so far: no answer of theirs will be handed over.
    void Cancel();

private:
    void Arrived(std::size_t number, std::shared_ptr<QualityCurve> curve, std::exception_ptr error);

    CurveReady ready_;
    // The latest request's formats; its jobs are numbered from first_.
    std::vector<PictureFormat> formats_;
    std::size_t first_ = 0;
    std::size_t next_ = 0; // the number of the next job
    WorkerThread<QualityCurve, std::shared_ptr<QualityCurve>> worker_;
};

} // namespace snapvane
