// Contents in and out through Intel HEX and the state file.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/intel_hex.h"
#include "line_peer.h"
#include "scratch_dir.h"
#include "sim/memory_hex.h"
#include "sim/state_file.h"

namespace simtest {
namespace {

using sim::Area;

// Moves memory contents into and out of the simulated board by its two file routes and checks what
// arrives. Intel HEX goes through the device's address map in both directions, and data outside
// the map is refused as a whole. The state file keeps the memories and the erased bootloader mark
// between runs, and is refused if it belongs to another device or is damaged. The fixture supplies
// the scratch paths and writes the input files.
class BoardFiles : public ScratchDirTest {
  protected:
    BoardFiles() : ScratchDirTest("simfiles-") {}
    void WriteText(const char* name, const std::string& text) const {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement and can be read at once.
        std::ofstream(Path(name)) << text;
    }
};

TEST_F(BoardFiles, HexBytesLandInTheirAreasThroughTheMap) {
    // A type 04 record sets the upper 16 address bits for the records after it: 0x00F0 followed by
    // a record at 0x0010 gives 0xF00010, which is EEPROM offset 0x10.
    WriteText("in.hex",
              ":020200001122C9\n"  // program 0x200
              ":0200000400F00A\n"  // linear base 0xF00000: EEPROM at 0
              ":02001000AABB89\n"
              ":020000040030CA\n"  // 0x300000: configuration
              ":010005005AA0\n"
              ":00000001FF\n");
    sim::Board board(TestLayout());
    board.LoadHex(Path("in.hex"));
    const sim::DeviceMemory memory = board.Memory();
    EXPECT_EQ(memory.Bytes(Area::kProgram)[0x200], 0x11);
    EXPECT_EQ(memory.Bytes(Area::kProgram)[0x201], 0x22);
    EXPECT_EQ(memory.Bytes(Area::kProgram)[0x202], 0xFF);
    EXPECT_EQ(memory.Bytes(Area::kEeprom)[0x10], 0xAA);
    EXPECT_EQ(memory.Bytes(Area::kEeprom)[0x11], 0xBB);
    EXPECT_EQ(memory.Bytes(Area::kConfig)[5], 0x5A);

    board.DumpHex(Path("out.hex"));
    const auto dumped = formats::ReadIntelHex(Path("out.hex")).Bytes();
    // Program, ID, configuration and EEPROM, in that order: 32768 + 8 + 14 + 256 = 33046 bytes,
    // including those the input never set.
    EXPECT_EQ(dumped.size(), 0x8000u + 8u + 14u + 0x100u);  // every byte of every area
    EXPECT_EQ(dumped.at(0x201), 0x22);
    EXPECT_EQ(dumped.at(0xF00011), 0xBB);
    EXPECT_EQ(dumped.at(0x300005), 0x5A);
    // The ID area was not in the input, yet it is dumped with its erased value.
    EXPECT_EQ(dumped.at(0x200000), 0xFF);
}

TEST_F(BoardFiles, DataBeyondTheDeviceNamesItsLineAndLoadsNothing) {
    // EEPROM ends at 0xF000FF: 0xF00100 lies in no area.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {":020200001122C9\n"
         ":0200000400F00A\n"
         ":020100001234B7\n"
         ":00000001FF\n",
         ":3: address 0xF00100 lies in no memory area of TEST-176"},
        // The second of two records that follow on from each other.
        {":020200001122C9\n"
         ":0200000400F00A\n"
         ":1000F00011111111111111111111111111111111F0\n"
         ":020100001234B7\n"
         ":00000001FF\n",
         ":4: address 0xF00100 lies in no memory area of TEST-176"},
    };
    for (const auto& c : cases) {
        WriteText("beyond.hex", c.text);
        sim::Board board(TestLayout());
        try {
            board.LoadHex(Path("beyond.hex"));
            ADD_FAILURE() << "data beyond the device was accepted";
        } catch (const formats::HexError& error) {
            EXPECT_EQ(std::string(error.what()), Path("beyond.hex") + c.says);
        }
        EXPECT_EQ(board.Memory().Bytes(Area::kProgram)[0x200], 0xFF);  // nothing half-loaded
    }
}

TEST_F(BoardFiles, StateKeepsMemoriesAndRefusesAnotherDevicesOrADamagedFile) {
    sim::DeviceMemory memory = PatternMemory(TestLayout());
    memory.Bytes(Area::kProgram)[0x1234] = 0xFF;  // erased rows are left out of the file
    memory.bootloaderErased = true;
    sim::SaveState(Path("board.state"), memory);
    sim::DeviceMemory loaded(TestLayout());
    ASSERT_TRUE(sim::LoadState(Path("board.state"), loaded));
    for (Area area : sim::kAreas) EXPECT_EQ(loaded.Bytes(area), memory.Bytes(area));
    EXPECT_TRUE(loaded.bootloaderErased);

    // A layout that differs from the saved one throws, whereas a missing file only returns false,
    // so a first start without a state is no error.
    sim::DeviceMemory other(TestLayout(128));
    EXPECT_THROW(sim::LoadState(Path("board.state"), other), std::runtime_error);
    EXPECT_FALSE(sim::LoadState(Path("missing.state"), other));

    std::ifstream in(Path("board.state"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteText("cut.state", text.substr(0, text.size() / 2));
    sim::DeviceMemory untouched(TestLayout());
    try {
        sim::LoadState(Path("cut.state"), untouched);
        ADD_FAILURE() << "a cut state file was accepted";
    } catch (const std::runtime_error& error) {
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the file's path and a colon.
        EXPECT_EQ(std::string(error.what()).rfind(Path("cut.state") + ":", 0), 0u) << error.what();
    }
    // The target still holds its erased value, so the first half of the file was not copied in
    // before the damage was found.
    EXPECT_EQ(untouched.Bytes(Area::kProgram)[0], 0xFF);
}

TEST_F(BoardFiles, AStateFileCarriesABoardFromOneStartToTheNext) {
    sim::BoardOptions options;
    options.statePath = Path("board.state");
    {
        sim::Board board(TestLayout(), options);
        board.Start();
        LinePeer line(board.PortPath());
        EXPECT_EQ(Hex(line.Exchange({0x03, 0x01, 0x00, 0x00, 0x20})), "0F 0F 03 FD 04");
        EXPECT_EQ(Hex(line.Exchange({0x02, 0x08, 0x00, 0x00, 0x20, 1, 2, 3, 4, 5, 6, 7, 8})),
                  "0F 0F 02 FE 04");
        // The state has to be in the file before the second board is built on the same path.
        board.Stop();
    }
    sim::Board board(TestLayout(), options);
    board.Start();
    // Only the ID area at 0x200000 was changed, so the bootloader is intact and the restarted
    // board answers.
    EXPECT_TRUE(board.Answering());
    EXPECT_EQ(Hex(board.Memory().Bytes(Area::kId)), "01 02 03 04 05 06 07 08");
    board.Stop();
}

}  // namespace
}  // namespace simtest
