#pragma once

#include <glibmm/dispatcher.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace snapvane {

// Work done on a thread of its own and handed back to the main loop, which never waits for it.
// Jobs are done one at a time in the order they are posted; each job's result, or the error that
// ended it, comes back on the main loop in the same order, with the number it was posted with.
template <typename Job, typename Result> class WorkerThread {
public:
    // Called on the worker thread.
    using Work = std::function<Result(Job& job)>;
    // Called on the main loop; error is set when work threw, and result is then Result{}.
    using Done = std::function<void(std::size_t number, Result result, std::exception_ptr error)>;

    // Must be made on the thread that runs the main loop.
    WorkerThread(Work work, Done done) : work_(std::move(work)), done_(std::move(done)) {
        results_ready_.connect([this] { Deliver(); });
        thread_ = std::thread([this] { Run(); });
    }
    // Finishes the jobs already posted (DropWaiting first to spare them) and hands none back.
    ~WorkerThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Post(std::size_t number, Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.emplace_back(number, std::move(job));
        }
        wake_.notify_one();
    }

    // Waits until every job posted is done, then hands their results back here, at once: for a
    // program that ends without going back to the main loop. Call it on the main loop's thread.
    void Finish() {
        {
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
        }
        Deliver();
    }

    // The jobs not yet started are dropped; the one under way, if any, still comes back.
    void DropWaiting() {
        std::lock_guard lock(mutex_);
        jobs_.clear();
    }

private:
    void Run() {
        for (;;) {
            std::pair<std::size_t, Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                busy_ = true;
            }
            Result result{};
            std::exception_ptr error;
            try {
                result = work_(job.second);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                results_.emplace_back(job.first, std::move(result), error);
                busy_ = false;
            }
            idle_.notify_all();
            results_ready_.emit();
        }
    }

    void Deliver() {
        std::deque<std::tuple<std::size_t, Result, std::exception_ptr>> results;
        {
            std::lock_guard lock(mutex_);
            results.swap(results_);
        }
        for (auto& [number, result, error] : results)
            done_(number, std::move(result), error);
    }

    Work work_;
    Done done_;
    Glib::Dispatcher results_ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_; // a job is done
    bool busy_ = false;            // a job is under way
    std::deque<std::pair<std::size_t, Job>> jobs_;
    std::deque<std::tuple<std::size_t, Result, std::exception_ptr>> results_;
    bool stopping_ = false;
    std::thread thread_; // last: it starts when the rest is ready
};

} // namespace snapvane
