// The serving loop of a board: bytes in from the pseudo-terminal, firmware, answers out on time.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sim/board_options.h"
#include "sim/device_memory.h"
#include "sim/faults.h"
#include "sim/firmware.h"
#include "sim/line_pacer.h"
#include "sim/packet_receiver.h"
#include "sim/pseudo_terminal.h"
#include "sim/traffic_log.h"

namespace sim {

class LineServer {
  public:
    using Clock = LinePacer::Clock;
    using Time = LinePacer::Time;

    // `memory` and `counters` are shared with the board's owner under `lock`. A board whose
    // bootloader was erased before this reset (`answering` false) receives and logs but never
    // answers.
    LineServer(DeviceMemory& memory, TrafficCounters& counters, std::mutex& lock,
               const BoardOptions& options, TrafficLog& log, bool answering);

    // Serves until `stop` is set and `wakeFd` becomes readable.
    void Run(PseudoTerminal& terminal, int wakeFd, const std::atomic<bool>& stop);

  private:
    struct Outgoing {
        std::uint8_t byte;
        Time release;
        bool trickled = false;  // spaced by a fault: goes out on its own, never held
    };
    struct Incoming {
        std::uint8_t byte;
        Time arrival;
    };

    void Receive(int fd, Time now);
    void Feed(std::uint8_t byte, Time at);
    void HandlePacket(const std::vector<std::uint8_t>& packet,
                      const std::vector<std::uint8_t>& line, Time at);
    // `gap`: the least time between this byte and the one trickled before it.
    void Send(const std::vector<std::uint8_t>& bytes, Time ready, const std::string& note,
              std::chrono::milliseconds gap = {});
    void Flush(int fd, Time now);
    // When the bytes waiting to go out are written; only with some waiting.
    Time WriteTime() const;
    // When the bytes received so far must be taken in; only with some received.
    Time TakeTime() const;
    bool NextDeadline(Time& next) const;
    // ppoll until a descriptor is ready or `deadline` (none: no time limit) has come.
    int Wait(pollfd* fds, nfds_t count, const Time* deadline) const;
    void HangUpWhenRead(PseudoTerminal& terminal, Time now);

    TrafficCounters& counters_;
    std::mutex& lock_;
    TrafficLog& log_;
    const bool answering_;

    Firmware firmware_;
    FaultPlan plan_;
    LinePacer pacer_;
    const std::chrono::microseconds spin_;
    PacketReceiver receiver_;
    std::deque<Incoming> incoming_;
    std::deque<Outgoing> outgoing_;
    Time busyUntil_{};
    std::uint64_t packets_ = 0;
    std::uint64_t bytesQueued_ = 0;
    bool hangUpPending_ = false;
    bool hangUpArmed_ = false;
    bool answerSeen_ = false;
    Time hangUpBy_{};
    bool trickling_ = false;
    Time lastTrickled_{};
};

}  // namespace sim
