// Faults a simulated board can be told to make, and the plan that applies them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

enum class FaultKind {
    kDropByte,       // the n-th byte the target sends is not sent
    kCorruptByte,    // the n-th byte the target sends has its lowest bit inverted
    kDropPacket,     // packet n never reaches the firmware
    kDropAnswer,     // packet n is carried out, its answer is not sent
    kCorruptPacket,  // the answer to packet n has a damaged data byte
    kBadChecksum,    // the answer to packet n carries a wrong checksum
    kLate,           // the answer to packet n goes out `delay` late
    kSilentAfter,    // packets after n are neither carried out nor answered
    kForeign,        // a packet of another command goes out before the answer to packet n
    kGarbage,        // pseudo-random bytes go out instead of the answer to packet n
    kHangupAfter,    // the line hangs up once the answer to packet n has gone out
    kEmptyAnswer,    // packet n is carried out, an empty packet goes out instead of its answer
    kEmptyAck,       // packet n is not carried out, yet an empty packet answers it
    kDupAnswer,      // the answer to packet n goes out twice
    kWrongAddress,   // the answer to read packet n is that of the block after it
    kTrickle,        // from packet n on, answer bytes go out `delay` apart
    kSlow,           // from packet n on, every answer goes out `delay` late
};

struct Fault {
    FaultKind kind = FaultKind::kDropByte;
    std::uint64_t n = 1;
    std::chrono::milliseconds delay{4000};  // kLate, kTrickle and kSlow only
};

// "KIND:N", "late:N[:MS]", "trickle:N:MS" or "slow:N:MS". Throws std::invalid_argument with a one-line message.
Fault ParseFault(const std::string& spec);
std::string FaultSpec(const Fault& fault);  // the text ParseFault reads back
extern const char kFaultHelp[];

class FaultPlan {
  public:
    explicit FaultPlan(std::vector<Fault> faults = {}) : faults_(std::move(faults)) {}

    struct PacketFate {
        bool lost = false;   // not carried out, nothing answered
        bool answer = true;  // the answer (if the firmware gives one) goes out
        bool corrupt = false;
        bool badChecksum = false;
        bool foreignFirst = false;
        bool garbage = false;
        std::chrono::milliseconds delay{0};
        bool hangUpAfter = false;
        bool empty = false;                // an empty packet instead of the answer
        bool twice = false;                // the answer is sent twice
        bool nextBlock = false;            // a read is answered as the read of the block after it
        std::chrono::milliseconds gap{0};  // between answer bytes
    };
    enum class ByteFate { kSend, kDrop, kCorrupt };

    // Packets are counted from 1 among those with a right checksum; bytes from 1 among those
    // the target sends.
    PacketFate ForPacket(std::uint64_t n) const;
    ByteFate ForByte(std::uint64_t n) const;

  private:
    std::vector<Fault> faults_;
};

// The garbage a kGarbage fault sends for packet n: 16 bytes, the same every time.
std::vector<std::uint8_t> GarbageBytes(std::uint64_t n);

}  // namespace sim
