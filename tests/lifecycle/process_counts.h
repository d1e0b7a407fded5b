// What a plug-in could leave behind in its host process: open descriptors, threads, memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace soak {

struct ProcessCounts {
    int descriptors = 0;        // entries of /proc/self/fd
    int threads = 0;            // entries of /proc/self/task
    std::size_t heapBytes = 0;  // allocated and not freed (the sanitizer's count under one)
    std::size_t residentBytes = 0;

    static ProcessCounts Now();
    std::string Describe() const;
};

// A worker that has done its last store may still be on its way out: gives the thread count a
// bounded time to come down to `threads`, and returns the counts then.
ProcessCounts SettledCounts(int threads,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// True when built with a sanitizer that keeps freed memory in quarantine, so that the resident
// size says nothing about leaks.
bool UnderSanitizer();

}  // namespace soak
