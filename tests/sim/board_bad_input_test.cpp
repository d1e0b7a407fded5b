// Input a real bootloader would ignore: no answer, nothing changed, the board goes on serving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "line_peer.h"

namespace simtest {
namespace {

using sim::Area;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BoardBadInput, IsIgnoredAndLoggedWithoutTouchingMemory) {
    const std::string log = testing::TempDir() + "bad_input-" + std::to_string(getpid()) + ".log";
    sim::BoardOptions options;
    options.logPath = log;
    RunningBoard running(TestLayout(), options);
    LinePeer& line = *running.line;
    const sim::DeviceMemory before = running.board.Memory();

    Bytes tooLong = {0x02, 0x01, 0x00, 0x10, 0x00};
    tooLong.resize(5 + 100, 0x00);  // more than the receive buffer holds
    Bytes noise;
    for (int i = 0; i < 600; ++i) noise.push_back(static_cast<std::uint8_t>(i * 13 + 1));
    noise.push_back(0x00);  // never end on an escape

    struct Case {
        const char* what;
        Bytes line;
        const char* logged;
    } cases[] = {
        {"wrong checksum", {0x0F, 0x0F, 0x00, 0x02, 0xFF, 0x04}, "wrong checksum"},
        {"empty packet", {0x0F, 0x0F, 0x04}, "empty packet"},
        {"unknown command", Frame({0x09, 0x01, 0x00, 0x10, 0x00}), "unknown command 0x09"},
        {"header cut short", Frame({0x01, 0x80, 0x00}), "shorter than its header"},
        {"read outside every memory", Frame({0x01, 0x80, 0x00, 0x00, 0x40}), "outside its memory"},
        {"read count above the buffer", Frame({0x01, 0x81, 0x00, 0x10, 0x00}), "more than the 128"},
        {"write outside every memory",
         Frame({0x02, 0x01, 0x00, 0x00, 0x50, 0, 0, 0, 0, 0, 0, 0, 0}), "outside its memory"},
        {"config write outside", Frame({0x07, 0x01, 0x0E, 0x00, 0x30, 0x00}), "outside its memory"},
        {"erase outside", Frame({0x03, 0x40, 0x00, 0x00, 0x10}), "outside program memory"},
        {"erase with another count", Frame({0x03, 0x02, 0x00, 0x10, 0x00}), "count 0x02"},
        {"ID block erase of program memory", Frame({0x03, 0x01, 0x00, 0x10, 0x00}), "count 0x01"},
        {"write without data", Frame({0x02, 0x01, 0x00, 0x10, 0x00}), "without data"},
        {"packet longer than the buffer", Frame(tooLong), "longer than the receive buffer"},
        {"noise", noise, ""},
    };
    for (const Case& c : cases) {
        // The board answers in order: an answer to the bad input would come before this one.
        line.Send(c.line);
        EXPECT_EQ(Hex(line.Exchange({0x00, 0x02})), "0F 0F 00 02 01 00 0A F3 04")
            << "after " << c.what;
    }
    const sim::DeviceMemory after = running.board.Memory();
    for (Area area : sim::kAreas)
        EXPECT_EQ(after.Bytes(area), before.Bytes(area)) << AreaName(area);
    EXPECT_FALSE(after.bootloaderErased);

    running.board.Stop();
    const std::string text = ReadFile(log);
    for (const Case& c : cases) EXPECT_NE(text.find(c.logged), std::string::npos) << c.logged;
    std::filesystem::remove(log);
}

TEST(BoardBadInput, TransfersStopAtTheEndOfTheirMemory) {
    RunningBoard running(TestLayout());
    LinePeer& line = *running.line;
    // EEPROM is 0x00-0xFF: the last four bytes fit, four more are dropped.
    EXPECT_EQ(Hex(line.Exchange({0x05, 0x08, 0xFC, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8})),
              "0F 0F 05 05 FB 04");
    const std::vector<std::uint8_t> eeprom = running.board.Memory().Bytes(Area::kEeprom);
    EXPECT_EQ(Hex(Bytes(eeprom.end() - 5, eeprom.end())), Hex({Pattern(0xFB), 1, 2, 3, 4}));
    // A read from the last two ID locations answers its count, 0x00 past the end.
    Bytes answer;
    ASSERT_TRUE(Unframe(line.Exchange({0x01, 0x04, 0x06, 0x00, 0x20}), answer));
    EXPECT_EQ(Hex(answer), "01 04 06 00 20 " + Hex({Pattern(6), Pattern(7)}) + " 00 00");
}

}  // namespace
}  // namespace simtest
