// The traffic log: one packet a line in hexadecimal, both directions, timestamped.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

struct TrafficCounters {
    std::uint64_t bytesReceived = 0;    // from the programmer
    std::uint64_t bytesSent = 0;        // to the programmer
    std::uint64_t packetsReceived = 0;  // with a right checksum
    std::uint64_t answersSent = 0;
    std::chrono::microseconds flashBusy{0};  // modelled flash and EEPROM time
};

// Lines read "SECONDS DIR BYTES [# note]": seconds since the board started, '>' for what the
// programmer sent, '<' for what the target sent, '#' for a note of its own.
class TrafficLog {
  public:
    using Time = std::chrono::steady_clock::time_point;

    TrafficLog() = default;
    TrafficLog(const TrafficLog&) = delete;
    TrafficLog& operator=(const TrafficLog&) = delete;
    ~TrafficLog();

    // Throws std::runtime_error naming the file when it cannot be written.
    void Open(const std::string& path, Time origin);
    bool IsOpen() const { return file_ != nullptr; }

    void Bytes(Time when, char direction, const std::vector<std::uint8_t>& bytes,
               const std::string& note = {});
    void Note(Time when, const std::string& text);
    void Close();

  private:
    void Stamp(Time when, char direction);

    std::FILE* file_ = nullptr;
    Time origin_{};
};

}  // namespace sim
