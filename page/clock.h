#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace snapvane {

// A call a Clock is to make once. It is not made once its alarm is cancelled or goes, and
// cancelling an alarm whose call was made, or is being made, does nothing.
class Alarm {
public:
    Alarm() = default;
    explicit Alarm(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Alarm(Alarm&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Alarm& operator=(Alarm&& other) noexcept {
        if (this != &other) {
            Cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    ~Alarm() { Cancel(); }

    void Cancel() {
        if (auto cancel = std::exchange(cancel_, {})) cancel();
    }

private:
    std::function<void()> cancel_;
};

// The time, and calls to be made later, of the loop a pane's owner runs in: the main loop in the
// program, a clock the test moves in the tests.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    // Makes call once, ms from now.
    virtual Alarm After(int ms, std::function<void()> call) = 0;
    // Makes call once, from the loop, once it has nothing more urgent to do: never inside the
    // caller (a handler of the engine's signals must not start a load itself).
    virtual Alarm Soon(std::function<void()> call) = 0;
};

} // namespace snapvane
