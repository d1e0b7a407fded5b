/*
 * Turns fault specifications into Fault values and back, and works out what a list of them does to
 * a given packet or byte. ParseFault and FaultSpec share one name table, so text and kind stay in
 * step both ways. FaultPlan does no counting: the caller numbers packets and bytes, and ForPacket
 * and ForByte scan the list afresh for that number. As no state is kept, the same number gets the
 * same fate each time.
 */
#include "sim/faults.h"

#include <stdexcept>

namespace sim {
namespace {

struct Name {
    const char* text;
    FaultKind kind;
};

// A new kind needs a row here: without one ParseFault rejects its name and FaultSpec writes a text
// that starts with the colon.
constexpr Name kNames[] = {
    {"drop-byte", FaultKind::kDropByte},
    {"corrupt-byte", FaultKind::kCorruptByte},
    {"drop-packet", FaultKind::kDropPacket},
    {"drop-answer", FaultKind::kDropAnswer},
    {"corrupt-packet", FaultKind::kCorruptPacket},
    {"bad-checksum", FaultKind::kBadChecksum},
    {"late", FaultKind::kLate},
    {"silent-after", FaultKind::kSilentAfter},
    {"foreign", FaultKind::kForeign},
    {"garbage", FaultKind::kGarbage},
    {"hangup-after", FaultKind::kHangupAfter},
    {"empty-answer", FaultKind::kEmptyAnswer},
    {"empty-ack", FaultKind::kEmptyAck},
    {"dup-answer", FaultKind::kDupAnswer},
    {"wrong-address", FaultKind::kWrongAddress},
    {"trickle", FaultKind::kTrickle},
    {"slow", FaultKind::kSlow},
};

// Decides both whether ParseFault accepts a second number and whether FaultSpec writes one, so the
// two must go on sharing it.
bool TakesDelay(FaultKind kind) {
    return kind == FaultKind::kLate || kind == FaultKind::kTrickle || kind == FaultKind::kSlow;
}

// Reads digits only, so signs, blanks and a further colon are rejected. `spec` serves the messages
// alone.
std::uint64_t Number(const std::string& spec, const std::string& text, std::uint64_t least) {
    std::uint64_t value = 0;
    // Twelve digits keep the value below 10^12, so the sum cannot overflow and the later cast to a
    // signed 64-bit delay loses nothing.
    if (text.empty() || text.size() > 12) {
        throw std::invalid_argument("fault '" + spec + "': '" + text + "' is not a count");
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            throw std::invalid_argument("fault '" + spec + "': '" + text + "' is not a count");
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value < least) {
        throw std::invalid_argument("fault '" + spec + "': counts start at " +
                                    std::to_string(least));
    }
    return value;
}

}  // namespace

// The default quoted for late is the initial value of Fault::delay; the two have to change
// together.
const char kFaultHelp[] =
    "Faults (--fault SPEC, repeatable). N counts from 1: packets are those the programmer sends\n"
    "with a right checksum, in the order they arrive; bytes are those the target sends.\n"
    "  drop-byte:N       byte N is not sent\n"
    "  corrupt-byte:N    byte N goes out with its lowest bit inverted\n"
    "  drop-packet:N     packet N is lost on its way in: not carried out, not answered\n"
    "  drop-answer:N     packet N is carried out, its answer is lost\n"
    "  corrupt-packet:N  the answer to packet N has the lowest bit of its last data byte\n"
    "                    inverted (the checksum is that of the true answer)\n"
    "  bad-checksum:N    the answer to packet N carries a wrong checksum\n"
    "  late:N[:MS]       the answer to packet N goes out MS ms late (default 4000, beyond the\n"
    "                    programmer's 3.5 s time-out)\n"
    "  silent-after:N    packets after N are neither carried out nor answered\n"
    "  foreign:N         before the answer to packet N, a packet of another command (its one\n"
    "                    byte is the command code XOR 0x80)\n"
    "  garbage:N         16 pseudo-random bytes instead of the answer to packet N (it is\n"
    "                    carried out)\n"
    "  hangup-after:N    the line hangs up once the answer to packet N has gone out\n"
    "  empty-answer:N    packet N is carried out; an empty packet (0F 0F 04) goes out instead\n"
    "                    of its answer\n"
    "  empty-ack:N       packet N is not carried out, yet an empty packet answers it\n"
    "  dup-answer:N      the answer to packet N goes out twice\n"
    "  wrong-address:N   a read packet N is answered as the read of the block after it (its\n"
    "                    header names that block); answers to other packets are left alone\n"
    "  trickle:N:MS      from the answer to packet N on, MS ms between the bytes sent\n"
    "  slow:N:MS         from the answer to packet N on, every answer goes out MS ms late\n";

// For "late:3:500" the kind is "late" and the rest "3:500"; the second colon splits that into n =
// 3 and a delay of 500 ms.
Fault ParseFault(const std::string& spec) {
    const auto colon = spec.find(':');
    if (colon == std::string::npos) {
        throw std::invalid_argument("fault '" + spec + "': expected KIND:N");
    }
    const std::string kind = spec.substr(0, colon);
    std::string rest = spec.substr(colon + 1);
    Fault fault;
    bool known = false;
    for (const Name& name : kNames) {
        if (kind == name.text) {
            fault.kind = name.kind;
            known = true;
        }
    }
    if (!known) throw std::invalid_argument("fault '" + spec + "': unknown kind '" + kind + "'");
    const auto second = rest.find(':');
    if (second != std::string::npos) {
        if (!TakesDelay(fault.kind)) {
            throw std::invalid_argument("fault '" + spec + "': only late, trickle and slow take a delay");
        }
        // late may be given 0 ms, while trickle and slow need at least 1.
        const std::uint64_t least = fault.kind == FaultKind::kLate ? 0 : 1;
        fault.delay = std::chrono::milliseconds(
            static_cast<std::int64_t>(Number(spec, rest.substr(second + 1), least)));
        // Cut only after the delay has been read from it; what stays must be the bare packet
        // number, since Number refuses a colon.
        rest = rest.substr(0, second);
    } else if (fault.kind == FaultKind::kTrickle || fault.kind == FaultKind::kSlow) {
        // late without a delay passes this point and keeps the default, but trickle and slow must
        // name theirs.
        throw std::invalid_argument("fault '" + spec + "': expected " + kind + ":N:MS");
    }
    fault.n = Number(spec, rest, 1);
    return fault;
}

std::string FaultSpec(const Fault& fault) {
    std::string text;
    for (const Name& name : kNames) {
        if (name.kind == fault.kind) text = name.text;
    }
    text += ":" + std::to_string(fault.n);
    // The delay is written even when it is the default: "late:3" comes back as "late:3:4000",
    // which parses to the same fault.
    if (TakesDelay(fault.kind)) text += ":" + std::to_string(fault.delay.count());
    return text;
}

// Merges every fault that concerns packet n: flags add up and delays are summed. With slow:2:100
// and late:3:500, packet 2 is 100 ms late and packet 3 is 600 ms late.
FaultPlan::PacketFate FaultPlan::ForPacket(std::uint64_t n) const {
    PacketFate fate;
    for (const Fault& fault : faults_) {
        // The three kinds that reach beyond their own packet are tested before the exact match
        // below, which would skip them. silent-after:3 leaves packet 3 alone and loses packet 4
        // onwards.
        if (fault.kind == FaultKind::kSilentAfter && n > fault.n) fate.lost = true;
        // Assigned, not added: of several trickle faults in force, the last in the list sets the
        // gap.
        if (fault.kind == FaultKind::kTrickle && n >= fault.n) fate.gap = fault.delay;
        if (fault.kind == FaultKind::kSlow && n >= fault.n) fate.delay += fault.delay;
        if (fault.n != n) continue;
        switch (fault.kind) {
            case FaultKind::kDropPacket:
                fate.lost = true;
                break;
            case FaultKind::kDropAnswer:
                fate.answer = false;
                break;
            case FaultKind::kCorruptPacket:
                fate.corrupt = true;
                break;
            case FaultKind::kBadChecksum:
                fate.badChecksum = true;
                break;
            case FaultKind::kLate:
                fate.delay += fault.delay;
                break;
            case FaultKind::kForeign:
                fate.foreignFirst = true;
                break;
            case FaultKind::kGarbage:
                fate.garbage = true;
                break;
            case FaultKind::kHangupAfter:
                fate.hangUpAfter = true;
                break;
            case FaultKind::kEmptyAnswer:
                fate.empty = true;
                break;
            // Sets both flags, which tells it apart from drop-packet (lost alone) and empty-answer
            // (empty alone).
            case FaultKind::kEmptyAck:
                fate.lost = true;
                fate.empty = true;
                break;
            case FaultKind::kDupAnswer:
                fate.twice = true;
                break;
            case FaultKind::kWrongAddress:
                fate.nextBlock = true;
                break;
            // Reached by the kinds handled above the switch and by the two byte faults, which
            // ForByte deals with.
            default:
                break;
        }
    }
    return fate;
}

FaultPlan::ByteFate FaultPlan::ForByte(std::uint64_t n) const {
    ByteFate fate = ByteFate::kSend;
    for (const Fault& fault : faults_) {
        if (fault.n != n) continue;
        // Returns at once so that a drop wins over a corruption of the same byte, whichever comes
        // first in the list.
        if (fault.kind == FaultKind::kDropByte) return ByteFate::kDrop;
        if (fault.kind == FaultKind::kCorruptByte) fate = ByteFate::kCorrupt;
    }
    return fate;
}

std::vector<std::uint8_t> GarbageBytes(std::uint64_t n) {
    // The product is cut to 32 bits, so wrapping is harmless. Setting the lowest bit keeps the
    // state from being zero, which the xorshift steps below would never leave. For n = 2 the seed
    // is 1013904227.
    std::uint32_t state = static_cast<std::uint32_t>(n * 2654435761u) | 1u;
    std::vector<std::uint8_t> bytes(16);
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

}  // namespace sim
