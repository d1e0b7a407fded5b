// A HEX file's bytes placed in a device's areas through its hex map, where a hex window may be
// longer than the area behind it: the window says where the area's bytes sit in a file, the
// area says how many there are.
#include "host/cli/hex_areas.h"

#include <gtest/gtest.h>

#include "host/cli/exit_status.h"
#include "host/cli/sha256.h"

namespace knqp {
namespace {

// 256 bytes of EEPROM in a hex window of 512.
const formats::DeviceDatabaseFile& Database() {
    static const formats::DeviceDatabaseFile database = formats::ParseDeviceDatabase(
        "[[device]]\n"
        "name = \"WIDE-WINDOW\"\n"
        "family = 176\n"
        "program_end = 0x7FFF\n"
        "program_word_bytes = 2\n"
        "program_word_addresses = 2\n"
        "program_unit_addresses = 2\n"
        "program_writable = true\n"
        "has_eeprom = true\n"
        "eeprom_end = 0xFF\n"
        "eeprom_word_bytes = 1\n"
        "eeprom_word_addresses = 1\n"
        "hex.program = { hex_start = 0x000000, device_start = 0x000000, length = 0x8000 }\n"
        "hex.eeprom = { hex_start = 0xF00000, device_start = 0x0000, length = 0x200 }\n",
        "wide.toml");
    return database;
}

formats::HexFile File(std::uint32_t address, std::size_t count) {
    formats::HexFile file;
    file.name = "f.hex";
    formats::HexChunk chunk;
    chunk.address = address;
    chunk.bytes.assign(count, 0x5A);
    chunk.line = 1;
    file.chunks.push_back(chunk);
    return file;
}

TEST(HexAreas, AWindowLongerThanItsAreaHoldsOnlyTheArea) {
    const DeviceAreas device(*Database().Find("WIDE-WINDOW"));
    AreaData whole = PlaceHexInAreas(File(0xF00000, 0x100), device);
    ASSERT_EQ(whole.count(Area::kEeprom), 1u);
    EXPECT_EQ(whole[Area::kEeprom].size(), 0x100u);
    EXPECT_EQ(HexBytesOfAreas(whole, device).Last(), 0xF000FFu);

    const struct {
        std::uint32_t address;
        std::size_t count;
    } beyond[] = {{0xF00000, 0x101}, {0xF00100, 1}, {0xF001FF, 1}};
    for (const auto& c : beyond) {
        try {
            PlaceHexInAreas(File(c.address, c.count), device);
            ADD_FAILURE() << std::hex << c.address << "+" << c.count << " accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find("lies beyond the eeprom memory of WIDE-WINDOW"),
                      std::string::npos) << e.what();
        }
    }
}

// The digest of a range's bytes is of those bytes as a hex file holds them, in hex address order,
// whichever order the spans come in; without the bytes being gathered first.
TEST(HexAreas, TheDigestWithinSpansIsOfTheirHexBytes) {
    const DeviceAreas device(*Database().Find("WIDE-WINDOW"));
    AreaData data;
    for (std::uint32_t a = 0x100; a < 0x200; ++a) data[Area::kProgram][a] = a & 0xFF;
    for (std::uint32_t a = 0; a < 0x100; ++a) data[Area::kEeprom][a] = 0xFF - a;
    const std::vector<Span> spans = {{Area::kEeprom, 0x10, 0x1F}, {Area::kProgram, 0x180, 0x7FFF}};
    std::string expected;
    for (std::uint32_t a = 0x180; a < 0x200; ++a) expected += static_cast<char>(a & 0xFF);
    for (std::uint32_t a = 0x10; a < 0x20; ++a) expected += static_cast<char>(0xFF - a);
    EXPECT_EQ(Sha256OfHexBytes(data, spans, device), Sha256Hex(expected));

    // The same as the hex file's bytes of what the spans cover, taken apart.
    AreaData within;
    for (std::uint32_t a = 0x180; a < 0x200; ++a) within[Area::kProgram][a] = a & 0xFF;
    for (std::uint32_t a = 0x10; a < 0x20; ++a) within[Area::kEeprom][a] = 0xFF - a;
    std::string gathered;
    const formats::ByteMap hexBytes = HexBytesOfAreas(within, device);
    for (const auto& [address, run] : hexBytes.AllRuns()) {
        gathered.append(run.begin(), run.end());
    }
    EXPECT_EQ(Sha256Hex(gathered), Sha256Hex(expected));
}

}  // namespace
}  // namespace knqp
