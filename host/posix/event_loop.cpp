/*
 * Keeps one-shot timers in a map and runs their callbacks on whichever thread calls DispatchDue or
 * RunUntil. TakeDue picks the earliest timer for both; its reference passes to the caller, who
 * ticks and then releases it. mutex_ guards the map and the id counter, while Tick and Release run
 * without it so that a callback may set or kill timers.
 */
#include "host/posix/event_loop.h"

namespace knqp {

EventLoop::~EventLoop() {
    for (auto& [id, timer] : timers_) timer.callback->Release();
}

std::uint32_t EventLoop::SetTimer(std::uint32_t milliseconds, IKnTimerCallback* callback) {
    // Taken before the timer becomes visible, since the loop's thread may run and release it at
    // once.
    callback->AddRef();
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t id = nextId_++;
    // Ids wrap past 4294967295 to 1, so 0 is never handed out.
    if (nextId_ == 0) nextId_ = 1;
    timers_[id] = Timer{Clock::now() + std::chrono::milliseconds(milliseconds), callback};
    changed_.notify_all();
    return id;
}

bool EventLoop::KillTimer(std::uint32_t id) {
    IKnTimerCallback* callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) return false;
        callback = it->second.callback;
        timers_.erase(it);
        changed_.notify_all();
    }
    callback->Release();
    return true;
}

void EventLoop::Hurry(IKnTimerCallback* callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (auto& [id, timer] : timers_) {
        if (timer.callback == callback && timer.due > now) timer.due = now;
    }
    changed_.notify_all();
}

std::size_t EventLoop::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}

// The caller must hold mutex_. `next` is written only when a timer exists.
bool EventLoop::TakeDue(std::uint32_t* id, IKnTimerCallback** callback, Clock::time_point* next,
                        bool* any) {
    *any = !timers_.empty();
    if (timers_.empty()) return false;
    auto earliest = timers_.begin();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // Strict comparison: of timers 3 and 5 due at the same instant, 3 runs first.
        if (it->second.due < earliest->second.due) earliest = it;
    }
    *next = earliest->second.due;
    if (earliest->second.due > Clock::now()) return false;
    *id = earliest->first;
    *callback = earliest->second.callback;
    timers_.erase(earliest);
    return true;
}

bool EventLoop::DispatchDue() {
    std::uint32_t id = 0;
    IKnTimerCallback* callback = nullptr;
    Clock::time_point next;
    bool any = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!TakeDue(&id, &callback, &next, &any)) return false;
    }
    callback->Tick(id);
    callback->Release();
    return true;
}

bool EventLoop::RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::uint32_t id = 0;
        IKnTimerCallback* callback = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                Clock::time_point next;
                bool any = false;
                if (TakeDue(&id, &callback, &next, &any)) break;
                // This done() runs under mutex_, so it must not call the loop.
                if (!any) return done();
                // SetTimer, KillTimer and Hurry cut this wait short, and the earliest due time is
                // worked out afresh.
                changed_.wait_until(lock, next);
            }
        }
        callback->Tick(id);
        callback->Release();
    }
    return true;
}

}  // namespace knqp
