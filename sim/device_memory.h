// What a simulated device holds: one byte array per memory, and whether its bootloader is gone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/device_layout.h"

namespace sim {

inline constexpr std::uint8_t kErased = 0xFF;
// What the calibration word of a fresh board holds: a value trimmed at the factory, which no
// image carries.
inline constexpr std::uint8_t kFactoryCalibration = 0x5C;

class DeviceMemory {
  public:
    // Every byte erased, but for the calibration word's factory value.
    explicit DeviceMemory(DeviceLayout layout);

    const DeviceLayout& Layout() const { return layout_; }
    std::vector<std::uint8_t>& Bytes(Area area) { return bytes_[Index(area)]; }
    const std::vector<std::uint8_t>& Bytes(Area area) const { return bytes_[Index(area)]; }

    // Byte offset of a device address inside the area, or nothing when it lies outside.
    std::optional<std::size_t> Offset(Area area, std::uint32_t address) const;

    // Set when the resident bootloader's block was erased or written over; a board in this
    // state stops answering at its next reset.
    bool bootloaderErased = false;

  private:
    static std::size_t Index(Area area) { return static_cast<std::size_t>(area); }

    DeviceLayout layout_;
    std::array<std::vector<std::uint8_t>, 4> bytes_;
};

}  // namespace sim
