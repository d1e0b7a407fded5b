// Packets on the line: STX STX, DLE-escaped data, a checksum that makes the data sum to zero,
// ETX. No retries. An answer must be complete within the read time-out and its own wire time,
// so that a line that trickles or keeps talking gets no longer than a silent one. Nothing bounds
// the operation beyond that: a slow board or link whose every answer keeps to its deadline is a
// healthy one, and an operation takes at most its answers times their deadlines.
#include <algorithm>
#include <chrono>
#include <cstddef>

#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "transport/baud_rate.h"
#include "transport/transport.h"

using protocol::kDle;
using protocol::kEtx;
using protocol::kStx;

namespace {

using protocol::kReadTimeout;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Line time of `bytes` bytes at ten bits a byte (8N1).
microseconds BytesTime(std::int64_t bytes) {
    const std::int64_t baud = std::max<std::int32_t>(LineBaudRate(), 1);
    return microseconds((bytes * 10 * 1000000 + baud - 1) / baud);
}

// Line time of the longest packet of `maxLength` data bytes and its checksum, every byte
// escaped.
milliseconds WireTime(std::uint32_t maxLength) {
    return std::chrono::ceil<milliseconds>(BytesTime(2 + 2 * (std::int64_t{maxLength} + 1) + 1));
}

bool IsControl(std::uint8_t b) {
    return b == kStx || b == kEtx || b == kDle;
}

}  // namespace

int BootloaderProgrammer::SendPacket(std::uint32_t length) {
    if (length > sizeof packetBuffer) length = sizeof packetBuffer;
    // Two start bytes, every byte escaped at worst, the checksum escaped, the end byte.
    std::uint8_t line[2 + 2 * sizeof packetBuffer + 2 + 1];
    std::size_t n = 0;
    line[n++] = kStx;
    line[n++] = kStx;
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t b = packetBuffer[i];
        if (IsControl(b)) line[n++] = kDle;
        line[n++] = b;
        sum = static_cast<std::uint8_t>(sum + b);
    }
    const auto checksum = static_cast<std::uint8_t>(0u - sum);
    if (IsControl(checksum)) line[n++] = kDle;
    line[n++] = checksum;
    line[n++] = kEtx;
    lastRequestLength_ = length;
    // The whole packet in one write: on a USB adapter each write is a transfer of its own.
    const int count = static_cast<int>(n);
    if (transport.WriteBlock(line, count) != count) {
        errorCode = kSendFailed;
        return kSendFailed;
    }
    return static_cast<int>(length);
}

bool BootloaderProgrammer::BeginAnswer(std::uint32_t maxLength) {
    if (HasAnswerDeadline()) return false;
    SetAnswerDeadline(lineClock() + kReadTimeout + WireTime(maxLength));
    return true;
}

int BootloaderProgrammer::ReceivePacket(std::uint32_t maxLength) {
    return ReceiveAnswer(maxLength, maxLength);
}

int BootloaderProgrammer::ReceiveAnswer(std::uint32_t maxLength, std::uint32_t expected) {
    // Never store past the end of `response`, whatever the caller asks.
    if (maxLength > sizeof response - 1) maxLength = sizeof response - 1;
    expected = std::min(expected, maxLength);
    const bool own = BeginAnswer(expected);
    const int result = ReceiveFramed(maxLength, expected);
    if (own) ClearAnswerDeadline();
    return result;
}

int BootloaderProgrammer::ReceiveFramed(std::uint32_t maxLength, std::uint32_t expected) {
    // A start byte already taken by SkipRestOfPacket counts as the first of this packet's two.
    int needed = startTaken_ ? 1 : 2;
    startTaken_ = false;
    std::uint32_t index = 0;
    std::uint8_t sum = 0;
    // A packet with noise before it restarts a few times; start bytes without end never stop.
    const std::uint32_t restartLimit = 2 * expected + 5;
    std::uint32_t restarts = 0;
    std::chrono::steady_clock::time_point firstRestart;  // read only once noise shows
restart:
    // The first two bytes are taken as the start of the packet whatever they are.
    index = 0;
    sum = 0;
    for (int budget = 2; needed > 0 && budget > 0; --budget) {
        if (ReceiveBytes(1) == 0) return errorCode;
        needed = inputBuffer[0] == kStx ? needed - 1 : 2;
    }
    for (;;) {
        std::uint8_t b = 0;
        if (ReceiveInto(1, &b) == 0) return errorCode;
        if (b == kEtx) break;
        if (b == kDle) {
            if (ReceiveInto(1, &b) == 0) return errorCode;
        } else if (b == kStx) {
            // An unescaped STX begins a new packet and counts as its first start byte.
            const auto now = lineClock();
            if (restarts == 0) firstRestart = now;
            if (++restarts > restartLimit || now - firstRestart >= kReadTimeout) {
                FailReceive(LineFailure::kIncomplete);
                return errorCode;
            }
            needed = 1;
            goto restart;
        }
        if (index > maxLength) return -3;
        response[index++] = b;
        sum = static_cast<std::uint8_t>(sum + b);
    }
    return sum != 0 ? -4 : static_cast<int>(index);
}

void BootloaderProgrammer::AwaitAcknowledgement(std::uint8_t command) {
    // A whole, correct packet starting with the command's code, whatever its length: some
    // bootloaders echo more of the request. Other packets are skipped. An empty one stores
    // nothing, so byte 0 would still hold an earlier acknowledgement. The packets skipped count
    // against the acknowledgement's own deadline, which allows for an echo of the whole request.
    const std::uint32_t echo = lastRequestLength_;
    const bool own = BeginAnswer(echo);
    skippedAny_ = false;
    while (errorCode == kNoError) {
        const int received = ReceiveAnswer(kLongestAnswer, echo);
        if (received == -3) SkipRestOfPacket();
        if (errorCode != kNoError) break;
        if (received >= 2 && response[0] == command) {
            CountGoodAnswer();
            break;
        }
        skippedAny_ = true;
        skipped_ = WrongAnswer(received);
        if (AnswerDeadlinePassed()) {
            FailReceive(skipped_);
            break;
        }
    }
    skippedAny_ = false;
    if (own) ClearAnswerDeadline();
}

void BootloaderProgrammer::SkipRestOfPacket() {
    // Up to the end byte, so that the next receive starts at the next packet and not among the
    // rest of this one. A start byte means that the next packet has begun already.
    for (std::size_t i = 0; i < 2 * sizeof response + 2; ++i) {
        std::uint8_t b = 0;
        if (ReceiveInto(1, &b) == 0 || b == kEtx) return;
        if (b == kStx) {
            startTaken_ = true;
            return;
        }
        if (b == kDle && ReceiveInto(1, &b) == 0) return;
    }
}

void BootloaderProgrammer::FailReceive(LineFailure kind) {
    ReportLineFailure(kind);
    errorCode = kReceiveFailed;
    if (state.usbMode == 0) ShowMessage("Serial Receive Error.", kReceiveFailed);
}

void BootloaderProgrammer::SendCommand(std::uint8_t command, std::uint8_t count,
                                       std::int32_t address, std::uint32_t length) {
    const auto a = static_cast<std::uint32_t>(address);
    packetBuffer[0] = command;
    packetBuffer[1] = count;
    packetBuffer[2] = static_cast<std::uint8_t>(a);
    packetBuffer[3] = static_cast<std::uint8_t>(a >> 8);
    packetBuffer[4] = static_cast<std::uint8_t>(a >> 16);
    SendPacket(length);
}
