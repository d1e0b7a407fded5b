// The terminal consumer of the plug-in's status-bar progress: a bar with percentage and rate on
// standard error. The plug-in's steps carry no amount, so the amount comes from the memory images:
// a program operation reads every block it sends from them, a read writes every byte it gets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/cli/console.h"

namespace knqp {

// Another consumer of the same events: a gang worker's report to the knqp that runs it. One per
// process, as a worker process runs one operation.
class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void Started(const std::string& label) = 0;
    virtual void Advanced(std::uint64_t moved, std::uint64_t expected, double seconds) = 0;
    virtual void Stopped() = 0;
};

class ProgressDisplay {
public:
    explicit ProgressDisplay(Console& console) : console_(console) {}

    // Set before any operation starts; null for none.
    static void SetListener(ProgressListener* listener);

    // The status bar's events, on the host's thread.
    void Start(const std::string& label);
    void Step();
    void Stop();

    // Image bytes the coming operation moves (0: unknown, e.g. an erase), and bytes moved so
    // far, counted from the worker thread.
    void Expect(std::uint64_t bytes) {
        expected_ = bytes;
        firstMoved_ns_ = 0;
    }
    void Moved(std::uint64_t bytes);
    // When the first byte since Expect() moved: an operation's erase ends there. False: none.
    bool FirstMoved(std::chrono::steady_clock::time_point* when) const;

    // The line shown `seconds` into an operation, in fewer than `columns` characters.
    // `countingSeconds`: how long bytes have been moving (below 0: as long as the operation),
    // for the rate and the time left; an erase moves none before the writing starts.
    static std::string Render(const std::string& label, std::uint64_t moved,
                              std::uint64_t expected, double seconds, int columns = 80,
                              double countingSeconds = -1);

private:
    Console& console_;
    std::string label_;
    bool running_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point firstMoved_;
    bool counting_ = false;
    std::atomic<std::uint64_t> expected_{0};
    std::atomic<std::uint64_t> moved_{0};
    std::atomic<std::int64_t> firstMoved_ns_{0};  // steady clock; 0: nothing moved
};

}  // namespace knqp
