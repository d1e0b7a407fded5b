#include "tests/lifecycle/process_counts.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>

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

std::set<int> ThreadIds() {
    std::set<int> ids;
    DIR* directory = ::opendir("/proc/self/task");
    if (directory == nullptr) return ids;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
    }
    ::closedir(directory);
    return ids;
}

// Waits until none of `leaving` is listed any more, at most until `end`.
void AwaitGone(const std::set<int>& leaving, std::chrono::steady_clock::time_point end) {
    for (;;) {
        const std::set<int> now = ThreadIds();
        const bool listed = std::any_of(leaving.begin(), leaving.end(),
                                        [&](int id) { return now.count(id) != 0; });
        if (!listed || std::chrono::steady_clock::now() >= end) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

static ProcessCounts Take() {
    ProcessCounts counts;
    counts.descriptors = Entries("/proc/self/fd");
    counts.threadIds = ThreadIds();
    counts.threads = static_cast<int>(counts.threadIds.size());
#ifdef KN_SANITIZED
    counts.heapBytes = __sanitizer_get_current_allocated_bytes();
#else
    counts.heapBytes = mallinfo2().uordblks;
#endif
    counts.residentBytes = Resident();
    return counts;
}

ProcessCounts ProcessCounts::Now() {
    // A sanitizer starts a thread of its own at the process's first thread start; it must be
    // there before the first count, not be taken for a thread the plug-in left. The joined
    // priming thread itself must have left the list before anything is counted.
    static const int primer = [] {
        std::atomic<int> id{0};
        std::thread([&] { id = static_cast<int>(::syscall(SYS_gettid)); }).join();
        return id.load();
    }();
    AwaitGone({primer}, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    return Take();
}

ProcessCounts ProcessCounts::Joined(const ProcessCounts& before, std::chrono::milliseconds limit) {
    std::set<int> started;
    for (int id : ThreadIds()) {
        if (before.threadIds.count(id) == 0) started.insert(id);
    }
    AwaitGone(started, std::chrono::steady_clock::now() + limit);
    return Take();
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
