// Packets on the line: STX STX, DLE-escaped data, a checksum that makes the data sum to zero,
// ETX. No retries and no time-out of its own; every read waits as long as the transport does.
#include <cstddef>

#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "transport/transport.h"

using protocol::kDle;
using protocol::kEtx;
using protocol::kStx;

namespace {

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
    // Only byte 0 counts; other packets are skipped. The line's time-out ends the wait.
    while (errorCode == kNoError) {
        ReceivePacket(1);
        if (errorCode != kNoError || response[0] == command) return;
    }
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
