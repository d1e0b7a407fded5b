// Timing of the emulated line: bytes take their bit times, an adapter may hold answers back.
#pragma once

#include <chrono>
#include <cstddef>

namespace sim {

struct LineTiming {
    int baud = 0;  // 0: bytes move as fast as the pseudo-terminal takes them
    std::chrono::microseconds adapterLatency{0};  // a USB-serial adapter's latency timer
    // The last stretch before each timed event is waited out on the clock rather than asleep:
    // a sleeping CPU wakes late, by tens of microseconds in a virtual machine. Costs CPU.
    std::chrono::microseconds spin{0};
};

// Paces on absolute deadlines: each byte's time follows from the previous byte's, never from
// when a sleep happened to end, so nothing drifts over a long transfer.
class LinePacer {
  public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    // An adapter passes on what it holds as soon as one USB packet's worth has gathered.
    static constexpr int kAdapterPacketBytes = 62;

    explicit LinePacer(LineTiming timing);

    // When a byte first seen on the pseudo-terminal at `seen` has fully arrived at the target.
    Time Arrival(Time seen);
    // When a byte the target starts sending at `ready` may be handed to the programmer's side.
    // Bytes must be handed on in order: a later byte released earlier takes all before it along.
    Time Release(Time ready);

    std::chrono::nanoseconds ByteTime() const { return byteTime_; }

  private:
    std::chrono::nanoseconds byteTime_{0};
    std::chrono::nanoseconds latency_{0};
    Time receiveFree_{};
    Time sendFree_{};
    bool batchOpen_ = false;
    Time batchDeadline_{};
    int batchBytes_ = 0;
};

}  // namespace sim
