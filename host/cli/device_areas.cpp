#include "host/cli/device_areas.h"

#include "hostapi/device_properties.h"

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
    if (p(kPropertyProgramEnd) != 0) {
        const std::uint32_t last = p(kPropertyProgramEndsBelowConfig) != 0
                                       ? p(kPropertyConfigStart) - 1
                                       : p(kPropertyProgramEnd);
        add(Area::kProgram, kProgramMemory, 0, last, 0);
    }
    // The plug-in's rule: a calibration word at or below the program end sits at the end.
    if (p(kPropertyProgramEnd) != 0 && p(kPropertyHasCalibration) != 0 &&
        p(kPropertyCalibrationAddress) <= p(kPropertyProgramEnd)) {
        calibration_ = p(kPropertyProgramEnd);
    }
    if (p(kPropertyHasEeprom) != 0) {
        const std::uint32_t offset = p(kPropertyEepromOffset);
        if (p(kPropertyEepromStart) == 0) {
            add(Area::kEeprom, kEepromMemory, offset, offset + p(kPropertyEepromEnd), offset);
        } else {
            add(Area::kEeprom, kEepromMemory, p(kPropertyEepromStart), p(kPropertyEepromEnd), 0);
        }
    }
    if (p(kPropertyConfigStart) != 0) {
        add(Area::kConfig, kConfigMemory, p(kPropertyConfigStart), p(kPropertyConfigEnd), 0);
    }
    if (p(kPropertyHasId) != 0) {
        add(Area::kId, kIdMemory, p(kPropertyIdStart), p(kPropertyIdEnd), 0);
    }
    if (p(kPropertyHasTest) != 0) {
        testFirst_ = p(kPropertyTestStart);
        testLast_ = p(kPropertyTestEnd);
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
