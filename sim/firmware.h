// The resident bootloader of a simulated board: one command packet in, at most one answer out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_memory.h"

namespace sim {

struct FirmwareVersion {
    std::uint8_t major = 1, minor = 0, patch = 0x0A;
};

// Modelled time the target is busy with flash and EEPROM.
struct FlashLatencies {
    std::chrono::microseconds eraseRow{0};      // per 64-address row, or the ID block
    std::chrono::microseconds programBlock{0};  // per 8-byte block written
    std::chrono::microseconds eepromByte{0};
    std::chrono::microseconds configByte{0};
};

struct CommandResult {
    bool answered = false;
    std::vector<std::uint8_t> answer;  // data bytes of the answer packet, without checksum
    std::chrono::microseconds busy{0};
    std::string note;  // for the traffic log: why nothing was answered, or what went wrong
};

class Firmware {
  public:
    // Read answers carry at most this many data bytes.
    static constexpr unsigned kMaxReadCount = 128;

    // `echoAcknowledgement`: writes and erases are acknowledged with the request's header.
    Firmware(DeviceMemory& memory, FirmwareVersion version, FlashLatencies latencies,
             bool echoAcknowledgement = false)
        : memory_(memory),
          version_(version),
          latencies_(latencies),
          echoAcknowledgement_(echoAcknowledgement) {}

    // `packet` is the packet's data without its checksum.
    CommandResult Execute(const std::vector<std::uint8_t>& packet);

    // The answer a read packet would get if it asked for the block after its own; nothing for
    // packets other than reads. Past the end of a memory the header still names that block and
    // the data are those of the packet's own block.
    std::optional<std::vector<std::uint8_t>> NextBlockAnswer(
        const std::vector<std::uint8_t>& packet);

  private:
    struct Target {
        Area area;
        std::size_t offset;
    };

    CommandResult ReadVersion(const std::vector<std::uint8_t>& packet);
    CommandResult Read(const std::vector<std::uint8_t>& packet, Area area, std::size_t offset);
    CommandResult WriteProgram(const std::vector<std::uint8_t>& packet, Target target);
    CommandResult Erase(const std::vector<std::uint8_t>& packet, std::uint32_t address);
    CommandResult WriteBytes(const std::vector<std::uint8_t>& packet, Target target,
                             std::chrono::microseconds perByte);
    bool Locate(std::uint8_t command, std::uint32_t address, Target& target) const;
    // Marks the bootloader erased when the bytes overlap its block; returns the log note.
    std::string MarkBootBlock(Area area, std::size_t first, std::size_t count);
    CommandResult Acknowledge(const std::vector<std::uint8_t>& packet,
                              std::chrono::microseconds busy, std::string note = {}) const;

    DeviceMemory& memory_;
    FirmwareVersion version_;
    FlashLatencies latencies_;
    bool echoAcknowledgement_;
};

}  // namespace sim
