// A mutual-exclusion lock between the host's thread and a worker. The Windows toolchain's
// runtime has no std::mutex, so it gets a critical section.
#pragma once

#include "platform/com.h"

#ifndef _WIN32
#include <mutex>
#endif

namespace platform {

class Lock {
public:
#ifdef _WIN32
    Lock() { ::InitializeCriticalSection(&section); }
    ~Lock() { ::DeleteCriticalSection(&section); }
    void Acquire() { ::EnterCriticalSection(&section); }
    void Release() { ::LeaveCriticalSection(&section); }
#else
    Lock() = default;
    void Acquire() { mutex.lock(); }
    void Release() { mutex.unlock(); }
#endif
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
#ifdef _WIN32
    CRITICAL_SECTION section;
#else
    std::mutex mutex;
#endif
};

class LockGuard {
public:
    explicit LockGuard(Lock& held) : lock(held) { lock.Acquire(); }
    ~LockGuard() { lock.Release(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock;
};

}  // namespace platform
