/*
 * A state machine fed one byte at a time. Raw bytes gather in pending_ for the log while unescaped
 * ones gather in data_, and the end byte decides which event they make. Each event hands its raw
 * bytes over to Line().
 */
#include "sim/packet_receiver.h"

#include "sim/line_format.h"

namespace sim {

void PacketReceiver::Keep(std::uint8_t byte) {
    // Past the limit only the logged copy is cut short; parsing goes on.
    if (pending_.size() < kLineLimit) pending_.push_back(byte);
}

void PacketReceiver::Store(std::uint8_t byte) {
    if (data_.size() < kBufferBytes) {
        data_.push_back(byte);
    } else {
        overflow_ = true;
    }
}

PacketReceiver::Event PacketReceiver::Finish(Event event) {
    // data_ is left alone here, so Data() stays valid until the next pair of start bytes clears
    // it.
    eventLine_.swap(pending_);
    pending_.clear();
    state_ = State::kIdle;
    return event;
}

PacketReceiver::Event PacketReceiver::Feed(std::uint8_t byte) {
    switch (state_) {
        case State::kIdle:
            if (byte != kStx) {
                Keep(byte);
                return Event::kNone;
            } else {
                // Strays are reported only now, before the start byte is kept, so that it counts
                // towards the new packet.
                Event event = pending_.empty() ? Event::kNone : Finish(Event::kStray);
                Keep(byte);
                state_ = State::kStart;
                return event;
            }
        case State::kStart:
            Keep(byte);
            if (byte == kStx) {
                data_.clear();
                overflow_ = false;
                state_ = State::kData;
            } else {
                state_ = State::kIdle;  // a lone STX: stray bytes
            }
            return Event::kNone;
        case State::kEscape:
            Keep(byte);
            Store(byte);
            state_ = State::kData;
            return Event::kNone;
        case State::kData:
            break;
    }
    // With no data yet, a further STX is just one more start byte.
    if (byte == kStx && (!data_.empty() || overflow_)) {
        // A new packet starts; this STX is its first start byte.
        Event event = Finish(Event::kBroken);
        Keep(byte);
        state_ = State::kStart;
        return event;
    }
    Keep(byte);
    if (byte == kStx) return Event::kNone;  // more start bytes than two
    if (byte == kDle) {
        state_ = State::kEscape;
        return Event::kNone;
    }
    if (byte != kEtx) {
        Store(byte);
        return Event::kNone;
    }
    if (overflow_) return Finish(Event::kTooLong);
    if (data_.empty()) return Finish(Event::kEmpty);
    // The checksum is still the last byte of data_: 0x01 0xFF sums to 0x100, passes, and leaves
    // 0x01 as the packet.
    unsigned sum = 0;
    for (std::uint8_t b : data_) sum += b;
    if ((sum & 0xFF) != 0) return Finish(Event::kBadChecksum);
    data_.pop_back();
    return Finish(Event::kPacket);
}

PacketReceiver::Event PacketReceiver::Flush() {
    if (pending_.empty()) return Event::kNone;
    return Finish(state_ == State::kIdle ? Event::kStray : Event::kBroken);
}

}  // namespace sim
