/*
 * Frames data for the line: the checksum is taken over the plain bytes and then escaped like them.
 */
#include "sim/line_format.h"

namespace sim {

std::uint8_t Checksum(const std::vector<std::uint8_t>& data) {
    unsigned sum = 0;
    for (std::uint8_t byte : data) sum += byte;
    // Data 0x01 0x02 sums to 3 and gives 0xFD; a sum of 0 gives 0x100, which the cast cuts to 0.
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

std::vector<std::uint8_t> EncodePacket(const std::vector<std::uint8_t>& data,
                                       std::uint8_t checksumFlip) {
    std::vector<std::uint8_t> line = {kStx, kStx};
    auto put = [&line](std::uint8_t byte) {
        if (byte == kStx || byte == kEtx || byte == kDle) line.push_back(kDle);
        line.push_back(byte);
    };
    for (std::uint8_t byte : data) put(byte);
    put(static_cast<std::uint8_t>(Checksum(data) ^ checksumFlip));
    line.push_back(kEtx);
    return line;
}

}  // namespace sim
