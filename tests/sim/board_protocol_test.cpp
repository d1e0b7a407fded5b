// The commands answered over the line as a programmer sends them, and what the memories hold.
#include <gtest/gtest.h>

#include "line_peer.h"

namespace simtest {
namespace {

using sim::Area;

Bytes Range(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(first),
                 bytes.begin() + static_cast<long>(first + count));
}

TEST(BoardProtocol, VersionQueryIsAnsweredAndTheClosingPacketIsNot) {
    RunningBoard running(TestLayout());
    LinePeer& line = *running.line;
    line.Send({0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04});
    EXPECT_EQ(Hex(line.ReadPacket()), "0F 0F 00 02 01 00 0A F3 04");
    // Answers come in order: one to the closing packet would come before the version's.
    line.Send({0x0F, 0x0F, 0x00, 0x00, 0x00, 0x04});
    line.Send({0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04});
    EXPECT_EQ(Hex(line.Read(9)), "0F 0F 00 02 01 00 0A F3 04");
}

TEST(BoardProtocol, VersionIsConfigurable) {
    sim::BoardOptions options;
    options.version = {0x02, 0x03, 0xF0};
    RunningBoard running(TestLayout(), options);
    EXPECT_EQ(Hex(running.line->Exchange({0x00, 0x02})), "0F 0F 00 02 02 03 F0 09 04");
}

// Some bootloaders acknowledge a write or an erase with the request's header, not its code alone.
TEST(BoardProtocol, AcknowledgementMayEchoTheRequestsHeader) {
    sim::BoardOptions options;
    options.echoAcknowledgement = true;
    RunningBoard running(TestLayout(), options);
    LinePeer& line = *running.line;
    EXPECT_EQ(Hex(line.Exchange({0x03, 0x40, 0x00, 0x08, 0x00})), "0F 0F 03 40 00 08 00 B5 04");
    EXPECT_EQ(Hex(line.Exchange({0x02, 0x01, 0x00, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8})),
              "0F 0F 02 01 00 08 00 F5 04");
    // Reads and the version are answered as ever.
    EXPECT_EQ(Hex(line.Exchange({0x00, 0x02})), "0F 0F 00 02 01 00 0A F3 04");
}

// Each family's programmer swaps the first two bytes of a program block before sending it
// (family 0 reorders differently and the firmware keeps its blocks as sent).
class ProgramMemory : public testing::TestWithParam<int> {};

TEST_P(ProgramMemory, EraseWriteAndReadOfARow) {
    const int family = GetParam();
    RunningBoard running(TestLayout(family));
    LinePeer& line = *running.line;

    line.Send({0x0F, 0x0F, 0x03, 0x40, 0x00, 0x08, 0x00, 0xB5, 0x04});
    EXPECT_EQ(Hex(line.ReadPacket()), "0F 0F 03 FD 04");
    line.Send(
        Frame({0x02, 0x01, 0x00, 0x08, 0x00, 0x22, 0x11, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(Hex(line.ReadPacket()), "0F 0F 02 FE 04");
    // Flash only clears bits: F0 then 3C over an erased byte leaves 30.
    EXPECT_EQ(Hex(line.Exchange({0x02, 0x01, 0x08, 0x08, 0x00, 0xF0, 0xFF})), "0F 0F 02 FE 04");
    EXPECT_EQ(Hex(line.Exchange({0x02, 0x01, 0x08, 0x08, 0x00, 0x3C, 0xFF})), "0F 0F 02 FE 04");

    const sim::DeviceMemory memory = running.board.Memory();
    const std::vector<std::uint8_t>& program = memory.Bytes(Area::kProgram);
    const std::string stored = family == 0 ? "22 11 33 44 55 66 77 88" : "11 22 33 44 55 66 77 88";
    EXPECT_EQ(Hex(Range(program, 0x800, 8)), stored);
    // The second write's pair was swapped back too (or kept as sent for family 0).
    EXPECT_EQ(Hex(Range(program, 0x808, 2)), family == 0 ? "30 FF" : "FF 30");
    for (std::size_t a = 0x80A; a < 0x840; ++a) ASSERT_EQ(program[a], 0xFF) << a;
    EXPECT_EQ(program[0x7FF], Pattern(0x7FF));
    EXPECT_EQ(program[0x840], Pattern(0x840));

    Bytes answer;
    ASSERT_TRUE(Unframe(line.Exchange({0x01, 0x80, 0x00, 0x08, 0x00}), answer));
    ASSERT_EQ(answer.size(), 5u + 128u);
    EXPECT_EQ(Hex(Range(answer, 0, 5)), "01 80 00 08 00");
    EXPECT_EQ(Range(answer, 5, 128), Range(program, 0x800, 128));  // in address order
}

INSTANTIATE_TEST_SUITE_P(Families, ProgramMemory, testing::Values(0, 128, 160, 176, 208));

// A block that a programmer skips, or writes where it did not erase, must show on read-back.
TEST(BoardProtocol, FlashThatWasNotErasedKeepsItsBitsAWriteOnlyClearsSome) {
    RunningBoard running(TestLayout(0));  // the family whose blocks are stored as sent
    LinePeer& line = *running.line;
    const Bytes blank(8, 0xFF), zeros(8, 0x00),
        mask = {0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0};
    auto write = [&](std::uint32_t address, const Bytes& data) {
        Bytes packet = {0x02, 0x01, static_cast<std::uint8_t>(address),
                        static_cast<std::uint8_t>(address >> 8), 0x00};
        for (std::uint8_t byte : data) packet.push_back(byte);
        EXPECT_EQ(Hex(line.Exchange(packet)), "0F 0F 02 FE 04");
    };
    write(0x900, blank);  // not erased: the old bytes stay
    write(0x908, mask);   // not erased: old AND new
    EXPECT_EQ(Hex(line.Exchange({0x03, 0x40, 0x40, 0x09, 0x00})), "0F 0F 03 FD 04");
    write(0x940, mask);  // erased first: exactly what was written
    write(0x948, zeros);

    const sim::DeviceMemory memory = running.board.Memory();
    const std::vector<std::uint8_t>& program = memory.Bytes(Area::kProgram);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(program[0x900 + i], Pattern(0x900 + i)) << i;
        EXPECT_EQ(program[0x908 + i], Pattern(0x908 + i) & mask[i]) << i;
        EXPECT_EQ(program[0x940 + i], mask[i]) << i;
        EXPECT_EQ(program[0x948 + i], 0x00) << i;
        EXPECT_EQ(program[0x950 + i], 0xFF) << i;  // erased, never written
    }
}

TEST(BoardProtocol, IdLocationsEraseAsOneBlockAndAreNotSwapped) {
    RunningBoard running(TestLayout(176));
    LinePeer& line = *running.line;
    EXPECT_EQ(Hex(line.Exchange({0x03, 0x01, 0x00, 0x00, 0x20})), "0F 0F 03 FD 04");
    EXPECT_EQ(Hex(running.board.Memory().Bytes(Area::kId)), "FF FF FF FF FF FF FF FF");
    EXPECT_EQ(Hex(line.Exchange({0x02, 0x08, 0x00, 0x00, 0x20, 1, 2, 3, 4, 5, 6, 7, 8})),
              "0F 0F 02 FE 04");
    EXPECT_EQ(Hex(running.board.Memory().Bytes(Area::kId)), "01 02 03 04 05 06 07 08");
    // One ID location: 01 01 03 00 20, then the byte 04 (escaped), checksum D7.
    EXPECT_EQ(Hex(line.Exchange({0x01, 0x01, 0x03, 0x00, 0x20})),
              "0F 0F 01 01 03 00 20 05 04 D7 04");
}

TEST(BoardProtocol, EepromAndConfigurationBytesAreByteWritable) {
    RunningBoard running(TestLayout());
    LinePeer& line = *running.line;
    const Bytes data = {0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    EXPECT_EQ(Hex(line.Exchange(
                  {0x05, 0x08, 0x10, 0x00, 0x00, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})),
              "0F 0F 05 05 FB 04");
    EXPECT_EQ(Hex(line.Exchange({0x07, 0x01, 0x05, 0x00, 0x30, 0xAB})), "0F 0F 07 F9 04");

    const sim::DeviceMemory memory = running.board.Memory();
    EXPECT_EQ(Range(memory.Bytes(Area::kEeprom), 0x10, 8), data);
    EXPECT_EQ(memory.Bytes(Area::kEeprom)[0x0F], Pattern(0x0F));
    EXPECT_EQ(memory.Bytes(Area::kEeprom)[0x18], Pattern(0x18));
    EXPECT_EQ(memory.Bytes(Area::kConfig)[5], 0xAB);

    Bytes answer;
    ASSERT_TRUE(Unframe(line.Exchange({0x04, 0x40, 0x00, 0x00, 0x00}), answer));
    ASSERT_EQ(answer.size(), 5u + 64u);
    EXPECT_EQ(Range(answer, 5, 64), Range(memory.Bytes(Area::kEeprom), 0, 64));
    ASSERT_TRUE(Unframe(line.Exchange({0x06, 0x02, 0x04, 0x00, 0x30}), answer));
    EXPECT_EQ(Hex(answer), "06 02 04 00 30 " + Hex({Pattern(4)}) + " AB");
}

TEST(BoardProtocol, ThePortStaysUsableAcrossClosesOfTheProgrammer) {
    RunningBoard running(TestLayout());
    running.line.reset();  // the programmer closes the port after each operation
    for (int operation = 0; operation < 3; ++operation) {
        LinePeer line(running.board.PortPath());
        EXPECT_EQ(Hex(line.Exchange({0x00, 0x02})), "0F 0F 00 02 01 00 0A F3 04");
    }
}

// A board carries out every packet that reached it, also when it is stopped straight after: the
// memories it leaves are what a real board would hold once the programmer let go of the line.
TEST(BoardProtocol, APacketOnTheLineWhenTheBoardStopsIsCarriedOut) {
    sim::BoardOptions options;
    options.line.baud = 9600;  // the packet takes about 10 ms to arrive
    RunningBoard running(TestLayout(), options);
    const std::size_t row = *running.board.Memory().Offset(Area::kProgram, 0x800);
    ASSERT_NE(running.board.Memory().Bytes(Area::kProgram)[row], 0xFF);
    running.line->Send(Frame({0x03, 0x40, 0x00, 0x08, 0x00}));
    running.line.reset();
    running.board.Stop();
    const sim::DeviceMemory memory = running.board.Memory();
    EXPECT_EQ(Hex(Range(memory.Bytes(Area::kProgram), row, 4)), "FF FF FF FF");
}

}  // namespace
}  // namespace simtest
