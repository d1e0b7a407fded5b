// Line control bytes and command codes of the bootloader protocol.
#pragma once

#include <chrono>
#include <cstdint>

namespace protocol {

constexpr std::uint8_t kStx = 0x0F;
constexpr std::uint8_t kEtx = 0x04;
constexpr std::uint8_t kDle = 0x05;

constexpr std::uint8_t kReadVersion = 0x00;
constexpr std::uint8_t kReadProgram = 0x01;
constexpr std::uint8_t kWriteProgram = 0x02;
constexpr std::uint8_t kEraseProgram = 0x03;
constexpr std::uint8_t kReadEeprom = 0x04;
constexpr std::uint8_t kWriteEeprom = 0x05;
constexpr std::uint8_t kReadConfig = 0x06;
constexpr std::uint8_t kWriteConfig = 0x07;

// Bytes before the data in a command packet and in a read answer.
constexpr int kHeaderSize = 5;

// What a silent line is given before a receive fails: the transport's read time-out.
constexpr std::chrono::milliseconds kReadTimeout{3500};

}  // namespace protocol
