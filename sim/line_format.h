// The packet format on the line, as the target sees it.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

inline constexpr std::uint8_t kStx = 0x0F;
inline constexpr std::uint8_t kEtx = 0x04;
inline constexpr std::uint8_t kDle = 0x05;

inline constexpr std::uint8_t kReadVersion = 0x00;
inline constexpr std::uint8_t kReadProgram = 0x01;
inline constexpr std::uint8_t kWriteProgram = 0x02;
inline constexpr std::uint8_t kEraseProgram = 0x03;
inline constexpr std::uint8_t kReadEeprom = 0x04;
inline constexpr std::uint8_t kWriteEeprom = 0x05;
inline constexpr std::uint8_t kReadConfig = 0x06;
inline constexpr std::uint8_t kWriteConfig = 0x07;

// The 8-bit value that makes `data` plus it sum to zero.
std::uint8_t Checksum(const std::vector<std::uint8_t>& data);

// STX STX, the escaped data and checksum, ETX. `checksumFlip` is XORed into the checksum so a
// fault can send a wrong one.
std::vector<std::uint8_t> EncodePacket(const std::vector<std::uint8_t>& data,
                                       std::uint8_t checksumFlip = 0);

}  // namespace sim
