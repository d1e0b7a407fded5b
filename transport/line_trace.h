// A record of the line's traffic for diagnosing a target: when KNBOOT_TRACE names a file, the
// transport appends every byte it writes and reads to it, timestamped, consecutive bytes of one
// direction on one line:
//     12.345678 TX 0F 0F 00 02 FE 04
//     12.351020 RX 0F 0F 00 ...
// A file that cannot be opened means no trace; tracing never changes what the line does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

class LineTrace {
public:
    enum class Direction { kNone, kTx, kRx };

    LineTrace() = default;
    ~LineTrace();
    LineTrace(const LineTrace&) = delete;
    LineTrace& operator=(const LineTrace&) = delete;

    // Opens the trace file named by KNBOOT_TRACE, if any, and notes the port that was opened.
    void Opened(const char* port, std::int32_t baud);
    // Notes an attempt to open `port` that failed and why; the trace file is not kept open.
    void OpenFailed(const char* port, const char* reason);
    // Notes the closing of the port and closes the trace file.
    void Closed();

    void Bytes(Direction direction, const std::uint8_t* bytes, std::size_t count);
    // A transfer that moved nothing, e.g. "timeout" or "failed".
    void Event(Direction direction, const char* what);

private:
    using Clock = std::chrono::steady_clock;

    bool StartFile();
    void StopFile();
    void EndLine();
    void Stamp(Clock::time_point now);

    std::FILE* file_ = nullptr;
    // Direction of the byte line still open in the file, kNone when the last line is complete.
    Direction direction_ = Direction::kNone;
    Clock::time_point lastByte_{};
};
