/*
 * Runs entry functions on POSIX threads, detached through StartThread or joinable through
 * Thread::Start. Both use Create, which passes the entry and its argument in a heap block that
 * Trampoline frees. Join waits in slices of 5 ms and pumps up to five host messages after each.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/ui.h"

namespace platform {
namespace {

struct Start {
    ThreadEntry entry;
    void* argument;
};

void* Trampoline(void* raw) {
    // Copied so that the block can be freed before the entry runs, however long that takes.
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.entry(start.argument);
    return nullptr;
}

bool Create(pthread_t* thread, bool detached, ThreadEntry entry, void* argument) {
    auto* start = new (std::nothrow) Start{entry, argument};
    if (start == nullptr) return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes,
                                detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    const int result = pthread_create(thread, &attributes, Trampoline, start);
    pthread_attr_destroy(&attributes);
    // Trampoline will not run, so the block is still ours to free.
    if (result != 0) {
        delete start;
        return false;
    }
    return true;
}

constexpr long kPumpIntervalNanoseconds = 5 * 1000 * 1000;
constexpr int kMessagesPerPass = 5;

}  // namespace

struct Thread::Native {
    pthread_t thread;
};

bool StartThread(ThreadEntry entry, void* argument) {
    pthread_t thread;
    return Create(&thread, true, entry, argument);
}

bool Thread::Start(ThreadEntry entry, void* argument) {
    // Waits for an earlier thread first; replacing `native` would lose the handle needed to join
    // it.
    Join();
    auto* created = new (std::nothrow) Native{};
    if (created == nullptr) return false;
    if (!Create(&created->thread, false, entry, argument)) {
        delete created;
        return false;
    }
    native = created;
    return true;
}

void Thread::Join() {
    if (native == nullptr) return;
    // Detached from the object before waiting, so a callback run by the pump that calls Join again
    // returns at once and does not join twice.
    const pthread_t thread = native->thread;
    delete native;
    native = nullptr;
    // The host's timers and boxes keep being served between waits that block, not spin.
    for (;;) {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += kPumpIntervalNanoseconds;
        // tv_nsec must stay below one second: 998,000,000 plus 5,000,000 gives 1,003,000,000,
        // which becomes 3,000,000 and one more second.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        const int result = pthread_timedjoin_np(thread, nullptr, &deadline);
        if (result != ETIMEDOUT) return;
        for (int i = 0; i < kMessagesPerPass && PumpOneMessage(); ++i) {
        }
    }
}

}  // namespace platform
