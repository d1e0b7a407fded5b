// Memories derived from the device database's numbered properties.
#include <gtest/gtest.h>

#include <map>

#include "formats/device_database_file.h"
#include "sim/device_layout.h"
#include "sim/device_memory.h"

namespace {

using sim::Area;
using Properties = std::map<int, std::int32_t>;

// Builds a layout from just the properties a case names, under the fixed name DEV, which the error
// messages repeat, and family 128.
sim::DeviceLayout Layout(const Properties& properties, std::uint32_t bootBlock = 0,
                         const std::vector<sim::HexWindow>& hexMap = {}) {
    return sim::LayoutFromProperties(
        "DEV", 128,
        [&](int n) {
            auto it = properties.find(n);
            // A property left out reads as 0, so a flag that is not listed is off.
            return it == properties.end() ? 0 : it->second;
        },
        bootBlock, hexMap);
}

// Gives a region as hex start and inclusive end with its bytes per address, such as "0-FFF x2", so
// one string comparison covers all its fields.
std::string Describe(const sim::MemoryRegion& r) {
    if (!r.present) return "none";
    char text[64];
    std::snprintf(text, sizeof text, "%X-%X x%u", r.start, r.end, r.bytesPerAddress);
    return text;
}

TEST(Layout, RegionsFollowTheProperties) {
    // Properties 6 and 7 work as a ratio here: 4 and 2 give x2, 2 and 2 give x1. The EEPROM end in
    // 75 counts from 73 (0xF000 + 0xFF = 0xF0FF) unless 74 is set; then 74 and 75 are absolute.
    // Configuration bytes starting at 0x7FF0 cut the program memory off at 0x7FEF.
    struct Case {
        const char* what;
        Properties properties;
        Area area;
        const char* region;
    } cases[] = {
        {"program words of two addresses",
         {{5, 0x3FFF}, {6, 2}, {7, 2}},
         Area::kProgram,
         "0-3FFF x1"},
        {"two bytes per address", {{5, 0xFFF}, {6, 4}, {7, 2}}, Area::kProgram, "0-FFF x2"},
        {"no program memory", {{6, 2}, {7, 2}}, Area::kProgram, "none"},
        {"program memory ends below config",
         {{5, 0x7FFF}, {6, 1}, {7, 1}, {241, 1}, {60, 0x7FF0}, {61, 0x7FFF}},
         Area::kProgram,
         "0-7FEF x1"},
        {"EEPROM counted from its offset",
         {{71, 1}, {73, 0xF000}, {75, 0xFF}},
         Area::kEeprom,
         "F000-F0FF x1"},
        {"EEPROM with an absolute start",
         {{71, 1}, {73, 0xF000}, {74, 0x2100}, {75, 0x21FF}},
         Area::kEeprom,
         "2100-21FF x1"},
        {"EEPROM flag off", {{73, 0xF000}, {75, 0xFF}}, Area::kEeprom, "none"},
        {"ID locations", {{41, 1}, {43, 0x200000}, {44, 0x200007}}, Area::kId, "200000-200007 x1"},
        {"ID flag off", {{43, 0x200000}, {44, 0x200007}}, Area::kId, "none"},
        {"configuration words",
         {{60, 0xF80000}, {61, 0xF80017}, {62, 2}, {63, 2}},
         Area::kConfig,
         "F80000-F80017 x1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(Layout(c.properties).Region(c.area)), c.region) << c.what;
    }
    // 0x3FF is the last program address and is accepted; 0x400 lies one past the end, so the
    // layout reports 0 instead.
    EXPECT_EQ(Layout({{5, 0x3FF}, {22, 1}, {24, 0x3FF}}).calibrationAddress, 0x3FFu);
    EXPECT_EQ(Layout({{5, 0x3FF}, {22, 1}, {24, 0x400}}).calibrationAddress, 0u);
}

// A fresh board of a device with a calibration word holds its factory value there, as a chip
// leaves the factory; nothing else of its flash is programmed.
TEST(Layout, FreshBoardHoldsTheFactoryCalibrationValue) {
    const sim::DeviceMemory calibrated(Layout({{5, 0x3FF}, {22, 1}, {24, 0x3FF}}));
    const std::vector<std::uint8_t>& program = calibrated.Bytes(Area::kProgram);
    EXPECT_EQ(program.at(0x3FF), sim::kFactoryCalibration);
    EXPECT_NE(sim::kFactoryCalibration, sim::kErased);
    for (std::size_t a = 0; a < 0x3FF; ++a) ASSERT_EQ(program[a], sim::kErased) << a;
    const sim::DeviceMemory plain(Layout({{5, 0x3FF}}));
    EXPECT_EQ(plain.Bytes(Area::kProgram).at(0x3FF), sim::kErased);
}

TEST(Layout, ImpossibleLayoutsAreRefusedByName) {
    // The end, 0x20FF, lies below the start, 0x2100.
    EXPECT_THROW(Layout({{71, 1}, {74, 0x2100}, {75, 0x20FF}}), std::invalid_argument);
    EXPECT_THROW(Layout({{5, 0x1000000}}), std::invalid_argument);
    // Program memory of 0x200 bytes cannot hold a boot block of 0x201.
    EXPECT_THROW(Layout({{5, 0x1FF}}, 0x201), std::invalid_argument);
    // EXPECT_THROW would check only the type; catching the exception here lets the test compare
    // the whole message.
    try {
        // Only program memory is present, so even a window at device address 0 has no EEPROM to
        // lie in. Its length 0x100 is the 256 in the message.
        Layout({{5, 0xFFF}}, 0, {{Area::kEeprom, 0xF00000, 0, 0x100}});
        ADD_FAILURE() << "a hex window of a missing area was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(),
                     "DEV: hex window of the eeprom area (256 bytes from device "
                     "address 0x0) lies outside that memory");
    }
}

// Reads the real data file, so a change to this device's record there must be matched here.
TEST(Layout, TheEverydayDeviceOfTheBundledDatabase) {
    const formats::DeviceDatabaseFile file =
        formats::LoadDeviceDatabaseFile(KN_SOURCE_DIR "/data/devices.toml");
    const formats::DeviceRecord* record = file.Find("KV176-32K");
    // Fatal, because the record is dereferenced next.
    ASSERT_NE(record, nullptr);
    const sim::DeviceLayout layout = sim::LayoutFromRecord(*record);
    EXPECT_EQ(layout.familyCode, 176);
    EXPECT_EQ(Describe(layout.program), "0-7FFF x1");
    EXPECT_EQ(layout.bootBlockBytes, 0x200u);
    EXPECT_EQ(Describe(layout.eeprom), "0-FF x1");
    // `end` is inclusive, hence the + 1.
    EXPECT_EQ(layout.id.end - layout.id.start + 1, 8u);
    EXPECT_TRUE(layout.config.present);
    EXPECT_EQ(layout.hexMap.size(), 4u);
}

}  // namespace
