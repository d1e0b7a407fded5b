// The physical memories of a simulated device: where each lies in the target's address space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace formats {
struct DeviceRecord;
}

namespace sim {

enum class Area { kProgram, kId, kEeprom, kConfig };
inline constexpr Area kAreas[] = {Area::kProgram, Area::kId, Area::kEeprom, Area::kConfig};

const char* AreaName(Area area);  // "program", "id", "eeprom", "config"

struct MemoryRegion {
    bool present = false;
    std::uint32_t start = 0;  // first device address
    std::uint32_t end = 0;    // last device address, inclusive
    std::uint32_t bytesPerAddress = 1;

    std::size_t Bytes() const {
        return present ? std::size_t{end - start + 1} * bytesPerAddress : 0;
    }
    bool Contains(std::uint32_t address) const {
        return present && address >= start && address <= end;
    }
};

// Hex bytes hexStart .. hexStart + length - 1 hold the area's bytes from device address
// deviceStart on.
struct HexWindow {
    Area area = Area::kProgram;
    std::uint32_t hexStart = 0;
    std::uint32_t deviceStart = 0;
    std::uint32_t length = 0;  // bytes
};

struct DeviceLayout {
    std::string name;
    int familyCode = 0;
    MemoryRegion program, id, eeprom, config;
    std::uint32_t calibrationAddress = 0;  // the calibration word's address; 0 = none
    std::uint32_t bootBlockBytes = 0;      // held by the resident bootloader from address 0 up
    std::vector<HexWindow> hexMap;

    const MemoryRegion& Region(Area area) const;
};

// Derives the memories from the numbered properties of the device database (absent = 0).
// Throws std::invalid_argument naming the device when a region cannot exist (end below start,
// beyond 24 address bits, a boot block larger than program memory, a hex window outside its
// area).
DeviceLayout LayoutFromProperties(const std::string& name, int familyCode,
                                  const std::function<std::int32_t(int)>& property,
                                  std::uint32_t bootBlockBytes,
                                  const std::vector<HexWindow>& hexMap);
DeviceLayout LayoutFromRecord(const formats::DeviceRecord& record);

}  // namespace sim
