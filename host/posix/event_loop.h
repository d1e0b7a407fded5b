// The host's one event loop: one-shot timers that run on the thread that runs the loop (knqp's
// main thread), as a window's thread timers do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "hostapi/platform_services.h"

namespace knqp {

class EventLoop {
public:
    ~EventLoop();

    // The loop holds a reference on `callback` until the timer has run or was killed.
    std::uint32_t SetTimer(std::uint32_t milliseconds, IKnTimerCallback* callback);
    bool KillTimer(std::uint32_t id);
    // From any thread: the pending timers of `callback` are due now.
    void Hurry(IKnTimerCallback* callback);
    // Runs one timer that is due, if any.
    bool DispatchDue();
    // Runs timers as they fall due until `done()` holds (true) or no timer is left that could
    // change it (false).
    bool RunUntil(const std::function<bool()>& done);
    std::size_t Pending() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        IKnTimerCallback* callback;
    };

    // Takes the earliest timer if it is due; `next` receives the earliest due time.
    bool TakeDue(std::uint32_t* id, IKnTimerCallback** callback, Clock::time_point* next,
                 bool* any);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint32_t, Timer> timers_;
    std::uint32_t nextId_ = 1;
};

}  // namespace knqp
