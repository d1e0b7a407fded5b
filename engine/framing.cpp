// Packets on the line: STX STX, DLE-escaped data, a checksum that makes the data sum to zero,
// ETX. No retries; every read waits as long as the transport does, and a line that keeps
// talking without giving the packet or the acknowledgement gets no longer than a silent one.
#include <chrono>
#include <cstddef>

#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "transport/transport.h"

using protocol::kDle;
using protocol::kEtx;
using protocol::kStx;

namespace {

// The transport's read time-out: what a silent line is given.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(3500);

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
    // The whole packet in one write: on a USB adapter each write is a transfer of its own.
    const int count = static_cast<int>(n);
    if (transport.WriteBlock(line, count) != count) {
        errorCode = kSendFailed;
        return kSendFailed;
    }
    return static_cast<int>(length);
}

int BootloaderProgrammer::ReceivePacket(std::uint32_t maxLength) {
    // Never store past the end of `response`, whatever the caller asks.
    if (maxLength > sizeof response - 1) maxLength = sizeof response - 1;
    int needed = 2;
    std::uint32_t index = 0;
    std::uint8_t sum = 0;
    // A packet with noise before it restarts a few times; start bytes without end never stop.
    const std::uint32_t restartLimit = 2 * maxLength + 5;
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
            if (++restarts > restartLimit || now - firstRestart >= kAnswerTimeout) {
                FailReceive();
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
    // Only byte 0 counts; other packets are skipped. The line's time-out ends the wait, and so
    // does the same time spent among packets that are not the acknowledgement.
    const auto start = lineClock();
    while (errorCode == kNoError) {
        ReceivePacket(1);
        if (errorCode != kNoError || response[0] == command) return;
        if (lineClock() - start >= kAnswerTimeout) {
            FailReceive();
            return;
        }
    }
}

void BootloaderProgrammer::FailReceive() {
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
