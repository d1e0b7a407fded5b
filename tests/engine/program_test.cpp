/*
 * Runs Program() against a scripted transport and host memory images, then compares the exact
 * packets on the line, the texts shown to the host, the error code and the use of the port. The
 * fixture sets up a small device with its areas selected and their images filled, and a responder
 * that acknowledges packets. A test narrows the selection, moves an address range or replaces the
 * responder before it starts the run, because Program() works from that state. The expected
 * packets start with a command byte, a count and a three-byte address sent low byte first,
 * followed by data where the command carries any.
 */
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

// Keeps the report text reproducible. Month, day, hour, minute and second are single digits on
// purpose: they must come out zero-padded, as in "05-Mar-2027, 09:07:03".
ReportTime FixedTime() {
    return ReportTime{2027, 3, 5, 9, 7, 3};
}

// A device with every area: EEPROM 0x00-0x0F, program memory 0x800-0x80F, ID locations
// 0x200000-0x200007, configuration bytes 0x300000-0x300001.
class ProgramTest : public EngineTest {
  protected:
    // Leaves a state in which a run writes every area without further setup. Tests rely on these
    // small ranges for their packet counts: 16 EEPROM bytes and 16 program bytes make two blocks
    // of eight each, 8 ID bytes make one, and the two configuration bytes go out one by one.
    ProgramTest() {
        DeviceInfo& info = Info();
        info.eepromStart = 0;
        info.eepromEnd = 0x0F;
        info.eepromBytesPerAddress = 1;
        info.programEnd = 0x80F;
        info.programBytesPerAddress = 1;
        info.idStart = 0x200000;
        info.idEnd = 0x200007;
        info.configStart = 0x300000;
        info.configEnd = 0x300001;
        info.configBytesPerAddress = 1;
        // The start is above zero on purpose: a range starting at 0 brings up a question to the
        // host, which DeclinedWarningWritesNothing uses.
        state.rangeStart = 0x800;
        state.rangeEnd = 0x80F;
        state.programSelected = 1;
        state.eepromSelected = 1;
        state.idSelected = 1;
        state.configSelected = 1;
        state.operationCode = 2;
        std::strcpy(state.deviceName, "KV128-16K");

        // The values in an image all differ, so a swapped, shifted or repeated byte shows up in
        // the packet comparison. In the EEPROM image the low digit is also the address: 0xE9 sits
        // at 0x09.
        host.Fill(kEepromMemory, 0,
                  {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC,
                   0xED, 0xEE, 0xEF});
        host.Fill(kProgramMemory, 0x800,
                  {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                   0xEE, 0xF0, 0xF1});
        host.Fill(kIdMemory, 0x200000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
        host.Fill(kConfigMemory, 0x300000, {0xC0, 0xC1});
        // The acknowledgement is a frame holding just the command byte of the packet it answers.
        // Tests of failing targets replace this responder but keep the same reply for the packets
        // that should succeed.
        transport.responder = [](const Bytes& data) { return Frame({data[0]}); };
    }

    // Needed where the report text is compared. The clock has to be set before Program() runs,
    // since the report is produced during that call.
    BootloaderProgrammer& ProgrammerWithClock() {
        BootloaderProgrammer& p = Programmer();
        p.SetReportClock(FixedTime);
        return p;
    }
};

// Two erase packets (0x03) come first, one for program memory and one for the ID locations. Then
// follow EEPROM, program memory, ID locations and configuration, and finally the two-byte closing
// packet. In each program block the first two bytes trade places and the other six keep image
// order: 0x11 0x22 0x33 goes out as 0x22 0x11 0x33. ID bytes use the same command 0x02 but stay in
// image order.
TEST_F(ProgramTest, WritesEveryAreaInOrderThenClosesAndReports) {
    ProgrammerWithClock().Program();
    const std::vector<Bytes> expected = {
        {0x03, 0x40, 0x00, 0x08, 0x00},
        {0x03, 0x01, 0x00, 0x00, 0x20},
        {0x05, 0x08, 0x00, 0x00, 0x00, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7},
        {0x05, 0x08, 0x08, 0x00, 0x00, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF},
        {0x02, 0x01, 0x00, 0x08, 0x00, 0x22, 0x11, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
        {0x02, 0x01, 0x08, 0x08, 0x00, 0xAA, 0x99, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0xF1},
        {0x02, 0x08, 0x00, 0x00, 0x20, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
        {0x07, 0x01, 0x00, 0x00, 0x30, 0xC0},
        {0x07, 0x01, 0x01, 0x00, 0x30, 0xC1},
        {0x00, 0x00},
    };
    EXPECT_EQ(transport.PacketData(), expected);
    EXPECT_TRUE(transport.AllChecksumsOk());
    // The closing packet as it stands on the line: two 0x0F bytes, the two zero payload bytes,
    // their checksum 0x00 and the final 0x04. The size check below keeps end() - 6 inside the
    // buffer.
    const Bytes closing = {0x0F, 0x0F, 0x00, 0x00, 0x00, 0x04};
    ASSERT_GE(transport.line.size(), closing.size());
    EXPECT_EQ(Bytes(transport.line.end() - 6, transport.line.end()), closing);

    EXPECT_EQ(host.output,
              (std::vector<Output>{Message("Programming..."), Line("Erasing..."),
                                   Line("Erasing complete."), Line("EEPROM "),
                                   Line("Program Memory (0x800 - 0x80F)"), Line("User ID Memory "),
                                   Line("Config Memory "), Line("Programming Succeeded"),
                                   Message("Vantrel QP Program Report\r\n05-Mar-2027, 09:07:03\r\n"
                                           "Device Type: KV128-16K\r\n")}));
    // Erasing and writing each open and close the port, hence two of both.
    // PortFailingAfterTheErase depends on this split.
    EXPECT_EQ(transport.openedPorts.size(), 2u);
    EXPECT_EQ(transport.closeCount, 2);
    EXPECT_FALSE(transport.isOpen);
    EXPECT_TRUE(host.writes.empty()) << "programming only reads the images";
}

// The device ends at 0xFFF but the chosen range at 0x8FF, so the range has to stop the writing.
// That gives 0x100 / 8 = 32 blocks, the last at 0x8F8. The image is filled up to 0xFFF so that a
// run going too far would send extra blocks and fail the comparison.
TEST_F(ProgramTest, WritesProgramMemoryUpToTheRangeEnd) {
    Info().programEnd = 0xFFF;
    state.rangeEnd = 0x8FF;
    state.eepromSelected = state.idSelected = state.configSelected = 0;
    host.Fill(kProgramMemory, 0x800, Bytes(0x800, 0x5A));  // no block blank, so every one goes
    Programmer().Program();
    std::vector<Bytes> headers;
    for (const Bytes& data : transport.PacketData()) {
        // Keeps the five header bytes of program writes. ID writes share command 0x02, so this
        // filter works only while the ID locations are unselected.
        if (data[0] == 0x02) headers.emplace_back(data.begin(), data.begin() + 5);
    }
    std::vector<Bytes> expected;
    for (std::uint32_t a = 0x800; a <= 0x8F8; a += 8) expected.push_back(Header(0x02, 1, a));
    EXPECT_EQ(headers, expected);
    // Index 3 follows "Programming...", "Erasing..." and "Erasing complete."; with EEPROM
    // unselected no other heading comes in between.
    EXPECT_EQ(host.output[3], Line("Program Memory (0x800 - 0x8FF)"));
}

// Three packets are expected: the EEPROM block, the configuration byte and the closing packet. No
// erase packet appears, because neither program memory nor the ID locations are selected. Address
// 0x123 checks the byte order, going out as 0x23 0x01 0x00.
TEST_F(ProgramTest, BlockHeaders) {
    // An EEPROM block at 0x10 and a configuration byte at 0x123.
    Info().eepromStart = 0x10;
    Info().eepromEnd = 0x17;
    Info().configStart = 0x123;
    Info().configEnd = 0x123;
    host.Fill(kConfigMemory, 0x123, {0x5A});
    state.programSelected = state.idSelected = 0;
    Programmer().Program();
    const std::vector<Bytes> packets = transport.PacketData();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(Bytes(packets[0].begin(), packets[0].begin() + 5), Header(0x05, 8, 0x10));
    EXPECT_EQ(packets[1], (Bytes{0x07, 0x01, 0x23, 0x01, 0x00, 0x5A}));
}

// Address 0x12340 goes out as 0x40 0x23 0x00, without its 0x01 upper byte. The image is addressed
// separately, by device address less eepromOffset: 0x12340 - 0x12300 = 0x40, which is where the
// data is filled in.
TEST_F(ProgramTest, EepromAddressUpperIsAlwaysZero) {
    Info().eepromStart = 0x12340;
    Info().eepromEnd = 0x12347;
    Info().eepromOffset = 0x12300;
    state.programSelected = state.idSelected = state.configSelected = 0;
    host.Fill(kEepromMemory, 0x40, {1, 2, 3, 4, 5, 6, 7, 8});
    Programmer().Program();
    const std::vector<Bytes> packets = transport.PacketData();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], (Bytes{0x05, 0x08, 0x40, 0x23, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Family 0 keeps EEPROM bytes in swapped pairs; each pair of a block trades places on the way
// out, as it does on the way back in.
TEST_F(ProgramTest, Family0EepromGoesOutInSwappedPairs) {
    UseFamily(0);
    // With start and offset equal, the block at device address 0xF000 takes its data from image
    // address 0, so the bytes filled by the fixture are reused: 0xE0 0xE1 goes out as 0xE1 0xE0.
    Info().eepromStart = 0xF000;
    Info().eepromOffset = 0xF000;
    Info().eepromEnd = 0xF00F;
    state.programSelected = state.idSelected = state.configSelected = 0;
    Programmer().Program();
    const std::vector<Bytes> packets = transport.PacketData();
    ASSERT_EQ(packets.size(), 3u);  // two EEPROM blocks, closing
    EXPECT_EQ(packets[0], (Bytes{0x05, 0x08, 0x00, 0xF0, 0x00, 0xE1, 0xE0, 0xE3, 0xE2, 0xE5, 0xE4,
                                 0xE7, 0xE6}));
    EXPECT_EQ(packets[1], (Bytes{0x05, 0x08, 0x08, 0xF0, 0x00, 0xE9, 0xE8, 0xEB, 0xEA, 0xED, 0xEC,
                                 0xEF, 0xEE}));
}

// Configuration bytes are written straight over the old ones: the first packet on the line is
// already a 0x07 write, with no 0x03 before it.
TEST_F(ProgramTest, OnlyConfigurationErasesNothing) {
    state.programSelected = state.eepromSelected = state.idSelected = 0;
    Programmer().Program();
    const std::vector<Bytes> expected = {
        {0x07, 0x01, 0x00, 0x00, 0x30, 0xC0}, {0x07, 0x01, 0x01, 0x00, 0x30, 0xC1}, {0x00, 0x00}};
    EXPECT_EQ(transport.PacketData(), expected);
}

TEST_F(ProgramTest, DeclinedWarningWritesNothing) {
    // Start 0 triggers the question, and the host's refusal ends the run with error 7 before a
    // single byte is sent. "Erasing..." is already shown by then.
    state.rangeStart = 0;
    host.answer = false;
    Programmer().Program();
    EXPECT_TRUE(transport.line.empty());
    EXPECT_EQ(host.output, (std::vector<Output>{Message("Programming..."), Line("Erasing..."),
                                                Line("Operation Aborted.")}));
    EXPECT_EQ(programmer->errorCode, 7);
    EXPECT_FALSE(transport.isOpen);
}

TEST_F(ProgramTest, TargetFallingSilentInProgramMemory) {
    int programWrites = 0;
    transport.responder = [&programWrites](const Bytes& data) {
        // The block at 0x800 is acknowledged and the one at 0x808 gets no answer. Counting with ">
        // 1" keeps the target silent for later 0x02 packets too.
        if (data[0] == 0x02 && ++programWrites > 1) return Bytes{};
        return Frame({data[0]});
    };
    Programmer().Program();
    EXPECT_EQ(programmer->errorCode, 1);
    for (const Bytes& data : transport.PacketData()) {
        EXPECT_NE(data[0], 0x07) << "configuration written after the failure";
        EXPECT_NE(data, (Bytes{0x00, 0x00})) << "closing packet after the failure";
    }
    // The heading of the failing area is the last one shown. Unlike a failed read, a failed
    // programming run lists no headings for the areas it did not reach.
    EXPECT_EQ(host.output,
              (std::vector<Output>{Message("Programming..."), Line("Erasing..."),
                                   Line("Erasing complete."), Line("EEPROM "),
                                   Line("Program Memory (0x800 - 0x80F)"),
                                   Message("Serial Receive Error."), Line("Programming failed")}));
    EXPECT_FALSE(transport.isOpen);
}

TEST_F(ProgramTest, PortFailingAfterTheErase) {
    // One open is enough for the erase; the second, for writing, fails. Setting enabled to 1 first
    // makes the later check for 0 meaningful.
    transport.opensAllowed = 1;
    state.enabled = 1;
    Programmer().Program();
    EXPECT_EQ(host.output, (std::vector<Output>{Message("Programming..."), Line("Erasing..."),
                                                Line("Erasing complete."),
                                                Message("Unable to open Com Port.")}));
    EXPECT_EQ(state.enabled, 0);
    EXPECT_EQ(programmer->errorCode, 14);
}

TEST_F(ProgramTest, FailedClosingPacketWritesNoReport) {
    transport.responder = [this](const Bytes& data) {
        // Refuse every byte after the last configuration acknowledgement.
        if (data == Bytes{0x07, 0x01, 0x01, 0x00, 0x30, 0xC1}) {
            // The responder runs once the packet is on the line, so the current line size is the
            // position of the next byte, the first of the closing packet. The configuration write
            // itself is still acknowledged below.
            transport.failWriteAt = static_cast<int>(transport.line.size());
        }
        return Frame({data[0]});
    };
    ProgrammerWithClock().Program();
    ASSERT_FALSE(host.output.empty());
    // The success line stands although the closing packet fails with error 2. Being the last
    // output, it shows that the report, which follows it in a full run, was left out.
    EXPECT_EQ(host.output.back(), Line("Programming Succeeded"));
    EXPECT_EQ(programmer->errorCode, 2);
    EXPECT_FALSE(transport.isOpen);
}

}  // namespace
}  // namespace engine_test
