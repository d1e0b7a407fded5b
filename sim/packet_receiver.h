// Target side of the framing: turns the bytes from the programmer into packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class PacketReceiver {
  public:
    enum class Event {
        kNone,         // the byte belongs to something not finished yet
        kPacket,       // a packet with a right checksum: Data() holds it without the checksum
        kBadChecksum,  // complete, but its bytes do not sum to zero
        kTooLong,      // more bytes than the receive buffer holds; the rest was discarded
        kEmpty,        // STX STX ETX
        kBroken,       // an unescaped STX started a new packet before this one ended
        kStray,        // bytes outside any packet
    };

    // The firmware's receive buffer: a 5-byte header, 64 data bytes and the checksum.
    static constexpr std::size_t kBufferBytes = 70;
    // Bytes kept of one event for the log.
    static constexpr std::size_t kLineLimit = 512;

    Event Feed(std::uint8_t byte);
    // Ends whatever is pending (stray bytes, an unfinished packet) as kStray or kBroken;
    // kNone when nothing is.
    Event Flush();

    // The line bytes of the last event (at most kLineLimit of them) and its data bytes.
    const std::vector<std::uint8_t>& Line() const { return eventLine_; }
    const std::vector<std::uint8_t>& Data() const { return data_; }

  private:
    enum class State { kIdle, kStart, kData, kEscape };

    Event Finish(Event event);
    void Keep(std::uint8_t byte);
    void Store(std::uint8_t byte);

    State state_ = State::kIdle;
    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> eventLine_;
    std::vector<std::uint8_t> data_;
    bool overflow_ = false;
};

}  // namespace sim
