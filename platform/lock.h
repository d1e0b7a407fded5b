// A mutual-exclusion lock between the host's thread and a worker. The Windows toolchain's
// runtime has no std::mutex, so it gets a critical section.
#pragma once

namespace platform {

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Acquire();
    void Release();

    // Room for the system's lock, which each implementation keeps in it.
    static constexpr unsigned kStorageSize = 64;
    static constexpr unsigned kStorageAlignment = 8;

private:
    alignas(kStorageAlignment) unsigned char storage[kStorageSize];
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
