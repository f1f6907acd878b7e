#include "app/quality_curve_worker.h"

#include <exception>
#include <utility>

namespace snapvane {

QualityCurveWorker::QualityCurveWorker(CurveReady ready)
    : ready_(std::move(ready)),
      worker_(
          [](QualityCurve& curve) {
              // Two threads: the window is idle while its user reads the curve.
              curve.MeasureAll(2);
              return std::make_shared<QualityCurve>(std::move(curve));
          },
          [this](std::size_t number, std::shared_ptr<QualityCurve> curve,
                 std::exception_ptr error) { Arrived(number, std::move(curve), error); }) {}

void QualityCurveWorker::Request(const Bitmap& miniature, bool grayscale, bool progressive) {
    worker_.DropWaiting();
    worker_.Post(++requested_, QualityCurve(miniature, grayscale, progressive));
}

void QualityCurveWorker::Cancel() {
    worker_.DropWaiting();
    ++requested_;
}

void QualityCurveWorker::Arrived(std::size_t number, std::shared_ptr<QualityCurve> curve,
                                 std::exception_ptr error) {
    if (number != requested_) return; // overtaken meanwhile
    if (!error) {
        ready_(std::move(curve), "");
        return;
    }
    // A miniature the codec cannot take has no curve; the window says why and goes on.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        ready_(nullptr, *failure.what() ? failure.what() : "Unknown error");
    } catch (...) {
        ready_(nullptr, "Unknown error");
    }
}

} // namespace snapvane
