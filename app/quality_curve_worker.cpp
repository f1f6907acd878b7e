#include "app/quality_curve_worker.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

namespace snapvane {
namespace {

// The processors a curve is shared out among: a few, so that the window is seen to answer while
// the curves come, and the rest of the machine is left alone.
int CurveThreads() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

} // namespace

QualityCurveWorker::QualityCurveWorker(CurveReady ready)
    : ready_(std::move(ready)),
      worker_(
          [](QualityCurve& curve) {
              curve.MeasureAll(CurveThreads());
              return std::make_shared<QualityCurve>(std::move(curve));
          },
          [this](std::size_t number, std::shared_ptr<QualityCurve> curve,
                 std::exception_ptr error) { Arrived(number, std::move(curve), error); }) {}

void QualityCurveWorker::Request(const Bitmap& miniature,
                                 const std::vector<PictureFormat>& formats) {
    worker_.DropWaiting();
    formats_ = formats;
    first_ = next_;
    for (const PictureFormat& format : formats)
        worker_.Post(next_++, QualityCurve(miniature, format));
}

void QualityCurveWorker::Cancel() {
    worker_.DropWaiting();
    formats_.clear();
    first_ = next_;
}

void QualityCurveWorker::Arrived(std::size_t number, std::shared_ptr<QualityCurve> curve,
                                 std::exception_ptr error) {
    if (number < first_ || number - first_ >= formats_.size()) return; // overtaken meanwhile
    const PictureFormat format = formats_[number - first_]; // the answer may make a new request
    if (!error) {
        ready_(format, std::move(curve), "");
        return;
    }
    // A miniature the codec cannot take has no curve; the window says why and goes on.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        ready_(format, nullptr, *failure.what() ? failure.what() : "Unknown error");
    } catch (...) {
        ready_(format, nullptr, "Unknown error");
    }
}

} // namespace snapvane
