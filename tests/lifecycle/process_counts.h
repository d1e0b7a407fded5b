// What a plug-in could leave behind in its host process: open descriptors, threads, memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <set>
#include <string>

namespace soak {

struct ProcessCounts {
    int descriptors = 0;        // entries of /proc/self/fd
    int threads = 0;            // entries of /proc/self/task
    std::size_t heapBytes = 0;  // allocated and not freed (the sanitizer's count under one)
    std::size_t residentBytes = 0;
    std::set<int> threadIds;

    // Taken once the threads this process has joined so far have left the kernel's list.
    static ProcessCounts Now();
    // Counts after every thread started since `before` has been joined (the plug-in joins its
    // worker before Shutdown returns). A joined thread can still be listed for a moment after its
    // join has returned: the count waits for the ones that were not there before to leave, and
    // gives up after `limit` only for a thread that was never joined.
    static ProcessCounts Joined(const ProcessCounts& before,
                                std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string Describe() const;
};

// A worker that has done its last store may still be on its way out: gives the thread count a
// bounded time to come down to `threads`, and returns the counts then.
ProcessCounts SettledCounts(int threads,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));

// True when built with a sanitizer that keeps freed memory in quarantine, so that the resident
// size says nothing about leaks.
bool UnderSanitizer();

}  // namespace soak
