#include "app/quality_curve_worker.h"

#include <glib.h>

#include <exception>
#include <utility>

namespace snapvane {

QualityCurveWorker::QualityCurveWorker(CurveReady ready) : ready_(std::move(ready)) {
    curve_done_.connect([this] { Deliver(); });
    thread_ = std::thread([this] { Work(); });
}

QualityCurveWorker::~QualityCurveWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void QualityCurveWorker::Request(const Bitmap& miniature, bool grayscale, bool progressive) {
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace(miniature, grayscale, progressive);
        waiting_number_ = ++requested_;
    }
    wake_.notify_one();
}

void QualityCurveWorker::Cancel() {
    std::lock_guard lock(mutex_);
    waiting_.reset();
    ++requested_;
}

void QualityCurveWorker::Work() {
    for (;;) {
        std::optional<QualityCurve> curve;
        unsigned long number = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_; });
            if (stopping_) return;
            curve = std::move(waiting_);
            waiting_.reset();
            number = waiting_number_;
        }
        try {
            // Two threads: the window is idle while its user reads the curve.
            curve->MeasureAll(2);
        } catch (const std::exception& error) {
            // A miniature the codec cannot take has no curve; the window goes on without one.
            g_warning("No size and quality curve: %s", error.what());
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            if (number != requested_) continue; // overtaken meanwhile
            done_ = std::make_shared<QualityCurve>(std::move(*curve));
            done_number_ = number;
        }
        curve_done_.emit();
    }
}

void QualityCurveWorker::Deliver() {
    std::shared_ptr<QualityCurve> curve;
    {
        std::lock_guard lock(mutex_);
        if (!done_ || done_number_ != requested_) return;
        curve = std::move(done_);
    }
    ready_(std::move(curve));
}

} // namespace snapvane
