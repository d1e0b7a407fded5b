#include "sim/line_server.h"

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "sim/line_format.h"

namespace sim {
namespace {

// A UART hands what it received over in bursts (its FIFO's trigger level, or an idle line), not
// byte by byte. Holding a byte up to this long saves a wake-up per byte on both ends of the line,
// which a machine serving many boards runs short of, and never makes a byte early.
constexpr auto kHandOverHold = std::chrono::milliseconds(2);

const char* Describe(PacketReceiver::Event event) {
    switch (event) {
        case PacketReceiver::Event::kBadChecksum:
            return "wrong checksum: no answer";
        case PacketReceiver::Event::kTooLong:
            return "longer than the receive buffer: no answer";
        case PacketReceiver::Event::kEmpty:
            return "empty packet: no answer";
        case PacketReceiver::Event::kBroken:
            return "cut short by a new start";
        case PacketReceiver::Event::kStray:
            return "bytes outside any packet";
        default:
            return "";
    }
}

}  // namespace

LineServer::LineServer(DeviceMemory& memory, TrafficCounters& counters, std::mutex& lock,
                       const BoardOptions& options, TrafficLog& log, bool answering)
    : counters_(counters),
      lock_(lock),
      log_(log),
      answering_(answering),
      firmware_(memory, options.version, options.flash, options.echoAcknowledgement),
      plan_(options.faults),
      pacer_(options.line),
      spin_(options.line.spin) {}

void LineServer::Run(PseudoTerminal& terminal, int wakeFd, const std::atomic<bool>& stop) {
    // The kernel may defer a timed wake-up by this thread's timer slack (50 us by default),
    // which at 57600 baud is a third of a byte time late on every answer.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (!stop.load()) {
        Time now = Clock::now();
        while (!incoming_.empty() && incoming_.front().arrival <= now) {
            // Once the answer before a hang-up is out, the board is gone: nothing more is
            // carried out or answered, however fast the programmer asks.
            if (hangUpPending_) {
                incoming_.clear();
                break;
            }
            Incoming next = incoming_.front();
            incoming_.pop_front();
            Feed(next.byte, next.arrival);
        }
        if (terminal.MasterFd() >= 0) Flush(terminal.MasterFd(), now);
        HangUpWhenRead(terminal, now);

        Time next{};
        const bool timed = NextDeadline(next);
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {terminal.MasterFd(), POLLIN, 0}};
        const nfds_t count = terminal.MasterFd() >= 0 ? 2 : 1;
        if (Wait(fds, count, timed ? &next : nullptr) < 0 && errno != EINTR) break;
        if (count == 2 && (fds[1].revents & POLLIN) != 0) Receive(fds[1].fd, Clock::now());
        if ((fds[0].revents & POLLIN) != 0) {
            char drain[64];
            while (read(wakeFd, drain, sizeof drain) > 0) {
            }
        }
    }
    // A real board goes on with what reached it after the programmer let go: the bytes still on
    // the line or in its buffer are carried out before the memories are looked at.
    if (terminal.MasterFd() >= 0) {
        for (;;) {
            const std::size_t before = incoming_.size();
            Receive(terminal.MasterFd(), Clock::now());
            if (incoming_.size() == before) break;
        }
    }
    while (!incoming_.empty() && !hangUpPending_) {
        const Incoming next = incoming_.front();
        incoming_.pop_front();
        Feed(next.byte, next.arrival);
    }
    if (PacketReceiver::Event event = receiver_.Flush(); event != PacketReceiver::Event::kNone) {
        log_.Bytes(Clock::now(), '>', receiver_.Line(), Describe(event));
    }
}

// A hang-up discards what the programmer has not read yet, so the last answer is given a moment
// to be read first.
void LineServer::HangUpWhenRead(PseudoTerminal& terminal, Time now) {
    if (!hangUpPending_ || !outgoing_.empty() || terminal.MasterFd() < 0) return;
    if (!hangUpArmed_) {
        hangUpArmed_ = true;
        hangUpBy_ = now + std::chrono::milliseconds(500);
    }
    // The bytes reach the programmer's side a moment after they were written: wait until they
    // have been seen there and then read.
    const int unread = terminal.Unread();
    if (unread > 0) answerSeen_ = true;
    if ((unread > 0 || !answerSeen_) && now < hangUpBy_) return;
    terminal.HangUp();
    incoming_.clear();
    hangUpPending_ = false;
    log_.Note(now, "line hung up (fault)");
}

int LineServer::Wait(pollfd* fds, nfds_t count, const Time* deadline) const {
    if (deadline == nullptr) return ppoll(fds, count, nullptr, nullptr);
    const Time wake = *deadline - spin_;
    const Time now = Clock::now();
    if (now < wake) {
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now);
        const timespec wait{static_cast<time_t>(nanoseconds.count() / 1'000'000'000),
                            static_cast<long>(nanoseconds.count() % 1'000'000'000)};
        const int ready = ppoll(fds, count, &wait, nullptr);
        if (ready != 0 || spin_.count() == 0) return ready;
    }
    const timespec zero{};
    for (;;) {
        const int ready = ppoll(fds, count, &zero, nullptr);
        if (ready != 0 || Clock::now() >= *deadline) return ready;
    }
}

bool LineServer::NextDeadline(Time& next) const {
    bool any = false;
    if (hangUpArmed_ && hangUpPending_) {
        next = std::min(hangUpBy_, Clock::now() + std::chrono::milliseconds(5));
        any = true;
    }
    if (!incoming_.empty()) {
        const Time take = TakeTime();
        if (!any || take < next) next = take;
        any = true;
    }
    if (!outgoing_.empty()) {
        const Time write = WriteTime();
        if (!any || write < next) next = write;
        any = true;
    }
    return any;
}

// Only a packet's end byte has consequences: what comes before it is taken in along with it, or
// with the last byte received.
LineServer::Time LineServer::TakeTime() const {
    for (const Incoming& in : incoming_) {
        if (in.byte == kEtx) return in.arrival;
    }
    return incoming_.back().arrival;
}

// The latest byte due within the hold of the first one goes out on time; the bytes before it go
// with it, each at most the hold late.
LineServer::Time LineServer::WriteTime() const {
    Time first = outgoing_.front().release;
    bool trickled = false;
    for (const Outgoing& out : outgoing_) {
        first = std::min(first, out.release);
        trickled = trickled || out.trickled;
    }
    Time write = first;
    if (trickled) return write;
    for (const Outgoing& out : outgoing_) {
        if (out.release <= first + kHandOverHold) write = std::max(write, out.release);
    }
    return write;
}

void LineServer::Receive(int fd, Time now) {
    std::uint8_t buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        counters_.bytesReceived += static_cast<std::uint64_t>(got);
    }
    for (ssize_t i = 0; i < got; ++i) incoming_.push_back({buffer[i], pacer_.Arrival(now)});
}

void LineServer::Feed(std::uint8_t byte, Time at) {
    const PacketReceiver::Event event = receiver_.Feed(byte);
    if (event == PacketReceiver::Event::kNone) return;
    if (event == PacketReceiver::Event::kPacket) {
        HandlePacket(receiver_.Data(), receiver_.Line(), at);
    } else {
        log_.Bytes(at, '>', receiver_.Line(), Describe(event));
    }
}

void LineServer::HandlePacket(const std::vector<std::uint8_t>& packet,
                              const std::vector<std::uint8_t>& line, Time at) {
    const std::uint64_t n = ++packets_;
    const FaultPlan::PacketFate fate = plan_.ForPacket(n);
    if (!answering_) {
        log_.Bytes(at, '>', line, "no bootloader on this board: no answer");
        return;
    }
    if (fate.lost && fate.empty) {
        log_.Bytes(at, '>', line, "not carried out (fault)");
        Send({kStx, kStx, kEtx}, std::max(at, busyUntil_), "empty packet as its answer (fault)",
             fate.gap);
        return;
    }
    if (fate.lost) {
        log_.Bytes(at, '>', line, "lost (fault): not carried out");
        return;
    }
    CommandResult result;
    {
        std::lock_guard<std::mutex> guard(lock_);
        result = firmware_.Execute(packet);
        if (fate.nextBlock && result.answered) {
            if (auto next = firmware_.NextBlockAnswer(packet)) {
                result.answer = *next;
                result.note += result.note.empty() ? "" : "; ";
                result.note += "answered as the next block (fault)";
            }
        }
        ++counters_.packetsReceived;
        counters_.flashBusy += result.busy;
    }
    log_.Bytes(at, '>', line, result.note);
    if (result.answered) {
        Time ready = std::max(at, busyUntil_) + result.busy;
        busyUntil_ = ready;
        ready += fate.delay;
        if (fate.foreignFirst) {
            Send(EncodePacket({static_cast<std::uint8_t>(packet[0] ^ 0x80)}), ready,
                 "foreign packet (fault)", fate.gap);
        }
        std::string note = fate.delay.count() != 0 ? "late (fault)" : "";
        if (fate.gap.count() != 0) note += note.empty() ? "trickled (fault)" : ", trickled (fault)";
        if (!fate.answer) {
            log_.Note(ready, "answer dropped (fault)");
        } else if (fate.garbage) {
            Send(GarbageBytes(n), ready, "garbage instead of the answer (fault)", fate.gap);
        } else if (fate.empty) {
            Send({kStx, kStx, kEtx}, ready, "empty packet instead of the answer (fault)", fate.gap);
        } else {
            std::vector<std::uint8_t> answer = result.answer;
            std::uint8_t flip = 0;
            if (fate.corrupt) {
                answer.back() ^= 0x01;
                flip = static_cast<std::uint8_t>(Checksum(result.answer) ^ Checksum(answer));
                note += note.empty() ? "corrupted (fault)" : ", corrupted (fault)";
            }
            if (fate.badChecksum) {
                flip ^= 0x01;
                note += note.empty() ? "wrong checksum (fault)" : ", wrong checksum (fault)";
            }
            const std::vector<std::uint8_t> encoded = EncodePacket(answer, flip);
            Send(encoded, ready, note, fate.gap);
            if (fate.twice) Send(encoded, ready, "the same answer again (fault)", fate.gap);
            std::lock_guard<std::mutex> guard(lock_);
            counters_.answersSent += fate.twice ? 2 : 1;
        }
    }
    if (fate.hangUpAfter) hangUpPending_ = true;
}

void LineServer::Send(const std::vector<std::uint8_t>& bytes, Time ready, const std::string& note,
                      std::chrono::milliseconds gap) {
    std::vector<std::uint8_t> sent;
    std::string faults;
    for (std::uint8_t byte : bytes) {
        const std::uint64_t index = ++bytesQueued_;
        switch (plan_.ForByte(index)) {
            case FaultPlan::ByteFate::kDrop:
                faults += " byte " + std::to_string(index) + " dropped (fault)";
                continue;
            case FaultPlan::ByteFate::kCorrupt:
                byte ^= 0x01;
                faults += " byte " + std::to_string(index) + " corrupted (fault)";
                break;
            case FaultPlan::ByteFate::kSend:
                break;
        }
        Time release = pacer_.Release(ready);
        if (gap.count() != 0) {
            if (trickling_) release = std::max(release, lastTrickled_ + gap);
            trickling_ = true;
            lastTrickled_ = release;
        }
        outgoing_.push_back({byte, release, gap.count() != 0});
        sent.push_back(byte);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        counters_.bytesSent += sent.size();
    }
    log_.Bytes(ready, '<', sent, note + faults);
}

void LineServer::Flush(int fd, Time now) {
    if (outgoing_.empty() || now < WriteTime()) return;
    // Bytes leave in order; one that is due takes every byte before it along.
    std::size_t due = 0;
    for (std::size_t i = 0; i < outgoing_.size(); ++i) {
        if (outgoing_[i].release <= now) due = i + 1;
    }
    if (due == 0) return;
    std::vector<std::uint8_t> bytes(due);
    for (std::size_t i = 0; i < due; ++i) bytes[i] = outgoing_[i].byte;
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    std::size_t gone = written > 0 ? static_cast<std::size_t>(written) : 0;
    if (written < 0 && errno != EINTR) {
        // Nobody reads the line and its buffer is full: a real line loses the bytes too.
        gone = due;
        log_.Note(now, std::to_string(due) + " bytes lost: the line's buffer is full");
    }
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<long>(gone));
}

}  // namespace sim
