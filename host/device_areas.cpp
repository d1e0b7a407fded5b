#include "host/device_areas.h"

namespace knqp {

DeviceAreas::DeviceAreas(const formats::DeviceRecord& device)
    : name_(device.name), bootBlock_(device.bootBlockSize), packedWords_(device.familyCode == 0) {
    auto p = [&](int number) { return static_cast<std::uint32_t>(device.Property(number)); };
    auto add = [&](Area area, std::uint32_t kind, std::uint32_t first, std::uint32_t last,
                   std::uint32_t offset) {
        if (last < first) return;
        areas_.push_back(AreaPlace{area, kind, first, last, offset,
                                   device.HexArea(AreaName(area))});
    };
    // The same questions the plug-in asks the database; program memory is taken whole (the
    // user's part of it is what the Memory Ranges page offers).
    if (p(5) != 0) add(Area::kProgram, kProgramKind, 0, p(241) != 0 ? p(60) - 1 : p(5), 0);
    if (p(71) != 0) {
        if (p(74) == 0) {
            add(Area::kEeprom, kEepromKind, p(73), p(73) + p(75), p(73));
        } else {
            add(Area::kEeprom, kEepromKind, p(74), p(75), 0);
        }
    }
    if (p(60) != 0) add(Area::kConfig, kConfigKind, p(60), p(61), 0);
    if (p(41) != 0) add(Area::kId, kIdKind, p(43), p(44), 0);
    if (p(32) != 0) {
        testFirst_ = p(33);
        testLast_ = p(34);
    }
}

std::uint8_t DeviceAreas::ErasedValue(Area area, std::uint32_t address) const {
    // Family 0 program words hold three bytes; the plug-in reads each into four image bytes
    // whose fourth, the high byte, is always 0.
    if (packedWords_ && area == Area::kProgram && address % 4 == 3) return 0x00;
    return 0xFF;
}

const AreaPlace* DeviceAreas::Find(Area area) const {
    for (const AreaPlace& place : areas_) {
        if (place.area == area) return &place;
    }
    return nullptr;
}

}  // namespace knqp
