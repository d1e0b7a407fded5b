#include "tests/lifecycle/process_counts.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KN_SANITIZED 1
// The sanitizers' own count of bytes in use (their allocator's public interface; its header
// does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {
namespace {

int Entries(const char* path) {
    DIR* directory = ::opendir(path);
    if (directory == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(directory);
    return count - (std::string(path) == "/proc/self/fd" ? 1 : 0);  // the one opendir holds
}

std::size_t Resident() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return got == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

ProcessCounts ProcessCounts::Now() {
    // A sanitizer starts a thread of its own at the process's first thread start; it must be
    // there before the first count, not be taken for a thread the plug-in left.
    static const bool primed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)primed;
    ProcessCounts counts;
    counts.descriptors = Entries("/proc/self/fd");
    counts.threads = Entries("/proc/self/task");
#ifdef KN_SANITIZED
    counts.heapBytes = __sanitizer_get_current_allocated_bytes();
#else
    counts.heapBytes = mallinfo2().uordblks;
#endif
    counts.residentBytes = Resident();
    return counts;
}

std::string ProcessCounts::Describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "%d descriptors, %d threads, %zu heap bytes, %zu KiB resident",
                  descriptors, threads, heapBytes, residentBytes / 1024);
    return text;
}

ProcessCounts SettledCounts(int threads, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    ProcessCounts counts = ProcessCounts::Now();
    while (counts.threads > threads && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        counts = ProcessCounts::Now();
    }
    return counts;
}

bool UnderSanitizer() {
#ifdef KN_SANITIZED
    return true;
#else
    return false;
#endif
}

}  // namespace soak
