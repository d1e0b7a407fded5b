// Where the areas of a device of the database sit: their device addresses, the memory image that
// holds each (kind and image addresses) and their place in Intel HEX files (the hex map). One
// hex byte is one device address, as in every device of the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/device_database_file.h"
#include "host/cli/command_line.h"
#include "hostapi/memory_kinds.h"

namespace knqp {

struct AreaPlace {
    Area area;
    std::uint32_t kind;  // MemoryKind
    std::uint32_t first;  // device addresses, inclusive
    std::uint32_t last;
    std::uint32_t imageOffset;  // image address = device address - imageOffset
    const formats::AreaMap* hex;  // null: the area has no place in hex files

    std::uint32_t ImageAddress(std::uint32_t device) const { return device - imageOffset; }
};

class DeviceAreas {
public:
    explicit DeviceAreas(const formats::DeviceRecord& device);

    const std::string& Name() const { return name_; }
    // Null when the device lacks the area.
    const AreaPlace* Find(Area area) const;
    const std::vector<AreaPlace>& All() const { return areas_; }
    std::uint32_t BootBlockSize() const { return bootBlock_; }
    // The calibration word's address, at the top of program memory, when the device has one;
    // the plug-in's range ends below it.
    std::optional<std::uint32_t> CalibrationWord() const { return calibration_; }
    // What the plug-in reads back from an erased byte of the area at `address`.
    std::uint8_t ErasedValue(Area area, std::uint32_t address) const;
    // Test memory has an image but no place in files; first > last when the device has none.
    std::uint32_t TestFirst() const { return testFirst_; }
    std::uint32_t TestLast() const { return testLast_; }

private:
    std::string name_;
    std::vector<AreaPlace> areas_;
    std::uint32_t bootBlock_;
    bool packedWords_;
    std::optional<std::uint32_t> calibration_;
    std::uint32_t testFirst_ = 1;
    std::uint32_t testLast_ = 0;
};

}  // namespace knqp
