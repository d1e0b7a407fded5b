/*
 * Turns a device's numbered properties into a validated DeviceLayout. LayoutFromRecord translates
 * the hex area names of a database record and passes everything to LayoutFromProperties, which
 * also accepts properties from another source through a callback. That function fills in the
 * memory regions, checks their address ranges, and then measures the boot block and the hex
 * windows against them, so the later checks rely on the earlier ones. Region ends are inclusive.
 * Inconsistent data throws std::invalid_argument with the device's name, and no partial layout is
 * returned.
 */
#include "sim/device_layout.h"

#include <cstdio>
#include <stdexcept>

#include "formats/device_database_file.h"
#include "hostapi/device_properties.h"

namespace sim {
namespace {

constexpr std::uint32_t kLastAddress = 0xFFFFFF;  // addresses travel in three bytes

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// Bytes per address, never less than 1. Two bytes over one address give 2, and two over two give
// 1. A missing address count or a quotient of zero, such as one byte over two addresses, falls
// back to 1; testing for zero first also avoids the division.
std::uint32_t Ratio(std::int32_t bytes, std::int32_t addresses) {
    auto b = static_cast<std::uint32_t>(bytes), a = static_cast<std::uint32_t>(addresses);
    return a == 0 || b / a == 0 ? 1 : b / a;
}

// An absent region passes unchecked. A region of one address, with start equal to end, is valid.
void Check(const std::string& name, Area area, const MemoryRegion& region) {
    if (!region.present) return;
    if (region.end < region.start || region.end > kLastAddress) {
        throw std::invalid_argument(name + ": " + AreaName(area) + " memory " + Hex(region.start) +
                                    "-" + Hex(region.end) + " is not a 24-bit address range");
    }
}

}  // namespace

// These words are also the spellings LayoutFromRecord accepts for hex areas, so changing one
// changes which database records load.
const char* AreaName(Area area) {
    switch (area) {
        case Area::kProgram:
            return "program";
        case Area::kId:
            return "id";
        case Area::kEeprom:
            return "eeprom";
        case Area::kConfig:
            return "config";
    }
    return "?";
}

// Returns a reference into this layout, valid only as long as the layout lives. The program case
// leaves the switch to share the final return, which also serves a value outside the enumerators.
const MemoryRegion& DeviceLayout::Region(Area area) const {
    switch (area) {
        case Area::kId:
            return id;
        case Area::kEeprom:
            return eeprom;
        case Area::kConfig:
            return config;
        case Area::kProgram:
            break;
    }
    return program;
}

DeviceLayout LayoutFromProperties(const std::string& name, int familyCode,
                                  const std::function<std::int32_t(int)>& property,
                                  std::uint32_t bootBlockBytes,
                                  const std::vector<HexWindow>& hexMap) {
    // A negative property turns into a very large unsigned number, which the range check rejects
    // when it is used as a bound of a present region.
    auto u = [&](int number) { return static_cast<std::uint32_t>(property(number)); };
    DeviceLayout layout;
    layout.name = name;
    layout.familyCode = familyCode;

    // Program memory is physical up to its end property whatever is reserved from the user; a
    // device whose configuration words close program memory ends right below them.
    if (u(kPropertyProgramEnd) != 0) {
        // With configuration starting at 0x300000, program memory ends at 0x2FFFFF. If the flag is
        // set but the configuration start is 0, the subtraction wraps to 0xFFFFFFFF and Check
        // refuses the region.
        const std::uint32_t end = u(kPropertyProgramEndsBelowConfig) != 0
                                      ? u(kPropertyConfigStart) - 1
                                      : u(kPropertyProgramEnd);
        layout.program = {true, 0, end,
                          Ratio(property(kPropertyProgramWordBytes),
                                property(kPropertyProgramWordAddresses))};
        if (u(kPropertyHasCalibration) != 0 &&
            u(kPropertyCalibrationAddress) <= u(kPropertyProgramEnd)) {
            layout.calibrationAddress = u(kPropertyProgramEnd);
        }
    }
    // A start of 0 means that the device has no configuration memory; ID memory and EEPROM have
    // separate presence properties instead.
    if (u(kPropertyConfigStart) != 0) {
        layout.config = {true, u(kPropertyConfigStart), u(kPropertyConfigEnd),
                         Ratio(property(kPropertyConfigWordBytes),
                               property(kPropertyConfigWordAddresses))};
    }
    if (u(kPropertyHasId) != 0) layout.id = {true, u(kPropertyIdStart), u(kPropertyIdEnd), 1};
    if (u(kPropertyHasEeprom) != 0) {
        std::uint32_t start = u(kPropertyEepromStart);
        std::uint32_t end = u(kPropertyEepromEnd);
        // Without a start address, the end property is relative to the offset property: offset
        // 0xF00000 and end 0xFF give 0xF00000 to 0xF000FF.
        if (start == 0) {
            start = u(kPropertyEepromOffset);
            end = start + u(kPropertyEepromEnd);
        }
        layout.eeprom = {true, start, end,
                         Ratio(property(kPropertyEepromWordBytes),
                               property(kPropertyEepromWordAddresses))};
    }
    // Has to run before region sizes are used below, because a size means nothing for a reversed
    // range.
    for (Area area : kAreas) Check(name, area, layout.Region(area));

    if (bootBlockBytes > layout.program.Bytes()) {
        throw std::invalid_argument(name + ": boot block of " + std::to_string(bootBlockBytes) +
                                    " bytes is larger than program memory");
    }
    layout.bootBlockBytes = bootBlockBytes;

    for (const HexWindow& window : hexMap) {
        const MemoryRegion& region = layout.Region(window.area);
        // Byte offset of the window within its area. With 2 bytes per address, a window 0x100
        // addresses into the region starts at byte 512, and a length of 64 makes it end at 576,
        // which may equal the region's size but not exceed it. The 64-bit type keeps the product
        // and sum from wrapping. For a window before the region the offset stays 0, and the
        // condition below rejects it by its start.
        std::uint64_t first = 0;
        if (region.present && window.deviceStart >= region.start) {
            first = std::uint64_t{window.deviceStart - region.start} * region.bytesPerAddress;
        }
        if (!region.present || window.deviceStart < region.start ||
            first + window.length > region.Bytes()) {
            throw std::invalid_argument(name + ": hex window of the " + AreaName(window.area) +
                                        " area (" + std::to_string(window.length) +
                                        " bytes from device address " + Hex(window.deviceStart) +
                                        ") lies outside that memory");
        }
    }
    layout.hexMap = hexMap;
    return layout;
}

DeviceLayout LayoutFromRecord(const formats::DeviceRecord& record) {
    std::vector<HexWindow> windows;
    for (const formats::AreaMap& map : record.hexMap) {
        // The program area is only a placeholder until a name matches; `known` keeps an
        // unrecognised name from passing as program memory.
        HexWindow window{Area::kProgram, map.hexStart, map.deviceStart, map.length};
        bool known = false;
        for (Area area : kAreas) {
            if (map.area == AreaName(area)) {
                window.area = area;
                known = true;
            }
        }
        if (!known)
            throw std::invalid_argument(record.name + ": unknown hex area '" + map.area + "'");
        windows.push_back(window);
    }
    // The callback refers to the record without copying it, which is enough because it is called
    // only before LayoutFromProperties returns.
    return LayoutFromProperties(
        record.name, record.familyCode, [&](int number) { return record.Property(number); },
        record.bootBlockSize, windows);
}

}  // namespace sim
