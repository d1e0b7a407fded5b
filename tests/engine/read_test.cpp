#include <map>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

using Memory = std::map<std::uint32_t, std::uint8_t>;

// The shifted term tells distant blocks apart. address * 13 + 5 alone repeats every 256 addresses,
// so a block stored 0x100 too high would go unnoticed; with the term those two blocks differ by 2
// in every byte. Example: 0x800 * 13 has low byte 0, and 5 + 0x10 gives 0x15, the value
// DamagedAnswersFailTheArea expects.
std::uint8_t Pattern(std::uint32_t address) {
    return static_cast<std::uint8_t>(address * 13 + 5 + (address >> 7));
}

// A target that answers every read command with its header and `count` bytes of the pattern.
Bytes AnswerFromPattern(const Bytes& command) {
    // The address is sent low byte first: 01 80 00 08 00 asks for 0x80 bytes at 0x000800. The
    // command must have at least five bytes, as its header is copied into the answer.
    const std::uint32_t address = command[2] | command[3] << 8 | command[4] << 16;
    Bytes answer(command.begin(), command.begin() + 5);
    for (std::uint32_t i = 0; i < command[1]; ++i) answer.push_back(Pattern(address + i));
    return Frame(answer);
}

class ReadTest : public EngineTest {
  protected:
    // Selects program memory from 0x800 to the device end 0xFFF. Tests of other areas set
    // programEnd to 0 or programSelected to 0 when program memory should stay out of the run.
    ReadTest() {
        Info().programEnd = 0xFFF;
        Info().programBytesPerAddress = 1;
        state.rangeStart = 0x800;
        state.rangeEnd = 0xFFF;
        state.programSelected = 1;
        transport.responder = AnswerFromPattern;
    }

    std::vector<Bytes> Commands() const { return transport.PacketData(); }

    // Image bytes written at each address, by the last write that covered it.
    Memory Written(std::uint32_t kind) {
        // Addresses that were not written have no entry. Comparing the map with PatternOver
        // therefore catches gaps and stray bytes as well as wrong values.
        Memory bytes;
        for (const testing_support::ImageCall& call : host.writes) {
            if (call.kind != kind) continue;
            for (std::size_t i = 0; i < call.bytes.size(); ++i) {
                bytes[call.address + static_cast<std::uint32_t>(i)] = call.bytes[i];
            }
        }
        return bytes;
    }

    // Both ends are included, and a first above last gives an empty map. last must stay below
    // 0xFFFFFFFF, or the loop condition could not become false.
    static Memory PatternOver(std::uint32_t first, std::uint32_t last) {
        Memory bytes;
        for (std::uint32_t a = first; a <= last; ++a) bytes[a] = Pattern(a);
        return bytes;
    }
};

// The range 0x800 to 0xFFF holds 0x800 bytes, which makes 16 commands of 0x80 bytes, the last at
// 0xF80. Program memory is marked as changed once, under number 0, and the whole read uses a
// single port session.
TEST_F(ReadTest, ReadsTheRangeInBlocksOf128) {
    Programmer().Read();
    std::vector<Bytes> expected;
    for (std::uint32_t a = 0x800; a <= 0xF80; a += 0x80) expected.push_back(Header(0x01, 0x80, a));
    EXPECT_EQ(Commands(), expected);
    EXPECT_EQ(host.output,
              (std::vector<Output>{Message("Reading...."), Line("Program Memory (0x800 - 0xFFF)"),
                                   Line("Read Succeeded")}));
    EXPECT_EQ(host.changed, (std::vector<int>{0}));
    EXPECT_FALSE(transport.isOpen);
    EXPECT_EQ(transport.closeCount, 1);
}

// Data byte k of a block read at address a belongs at image address a + k.
TEST_F(ReadTest, ProgramBytesLandAtTheirAddressesInEveryFamily) {
    // Ends the range in the middle of the second block, 0x880 to 0x8FF. Commands ask for whole
    // blocks, so this shows what happens to the 64 bytes after the range end.
    state.rangeEnd = 0x8BF;
    for (int code : {128, 160, 176, 208, 99}) {
        SCOPED_TRACE(code);
        UseFamily(code);
        // Without this the writes of the previous family would still be in the record and could
        // hide missing ones.
        host.writes.clear();
        Programmer().Read();
        // Whole blocks: the bytes past the range end within program memory land too.
        EXPECT_EQ(Written(kProgramMemory), PatternOver(0x800, 0x8FF));
        EXPECT_EQ(programmer->errorCode, 0);
    }
}

// Family 0 targets keep two three-byte words packed in each 8-byte group.
TEST_F(ReadTest, Family0UnpacksEachGroupOfEight) {
    UseFamily(0);
    state.rangeStart = 0x400;
    state.rangeEnd = 0x47F;
    // Sends the same two groups whatever address is asked. The range 0x400 to 0x47F is exactly one
    // block, so a single command is answered.
    transport.responder = [](const Bytes& command) {
        Bytes answer(command.begin(), command.begin() + 5);
        const Bytes groups = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                              0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
        answer.insert(answer.end(), groups.begin(), groups.end());
        // Pads the data to the 128 bytes asked for, since a shorter answer fails the read.
        answer.insert(answer.end(), 128 - groups.size(), 0x00);
        return Frame(answer);
    };
    Programmer().Read();
    const Memory written = Written(kProgramMemory);
    // Counting the bytes of a group from 0, the first word is made of bytes 1, 0 and 3 and the
    // second of bytes 5, 4 and 2. Each is followed by a zero byte that fills it up to four. Bytes
    // 6 and 7, here 0x77 and 0x88, do not reach the image. A group thus takes eight image bytes
    // again, and addresses stay aligned with the device.
    const Bytes expected = {0x22, 0x11, 0x44, 0x00, 0x66, 0x55, 0x33, 0x00,
                            0xA2, 0xA1, 0xA4, 0x00, 0xA6, 0xA5, 0xA3, 0x00};
    ASSERT_EQ(written.size(), 128u);
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(written.at(0x400 + i), expected[i])
            << "image address 0x" << std::hex << 0x400 + i;
    }
}

TEST_F(ReadTest, Family0EepromBytesTradePlaces) {
    UseFamily(0);
    // An end of 0 takes program memory out of the run although programSelected is still 1.
    Info().programEnd = 0;
    Info().eepromStart = 0xF000;
    Info().eepromOffset = 0xF000;
    Info().eepromEnd = 0xF03F;
    Info().eepromBytesPerAddress = 1;
    state.eepromSelected = 1;
    Programmer().Read();
    const Memory written = Written(kEepromMemory);
    ASSERT_EQ(written.size(), 64u);
    // The offset puts device address 0xF000 at image address 0. Checking the first and the last
    // pair of the 64-byte block shows that the swap holds up to its end.
    EXPECT_EQ(written.at(0), Pattern(0xF001));
    EXPECT_EQ(written.at(1), Pattern(0xF000));
    EXPECT_EQ(written.at(62), Pattern(0xF03F));
    EXPECT_EQ(written.at(63), Pattern(0xF03E));
}

// The second block is read whole, 0x880 to 0x8FF, but its last 32 bytes lie above programEnd and
// must not be stored. The device end cuts the data, whereas the end of the chosen range does not.
TEST_F(ReadTest, BytesBeyondProgramEndAreDropped) {
    Info().programEnd = 0x8DF;
    state.rangeEnd = 0x8DF;
    for (int code : {128, 176}) {
        SCOPED_TRACE(code);
        UseFamily(code);
        host.writes.clear();
        Programmer().Read();
        EXPECT_EQ(Written(kProgramMemory), PatternOver(0x800, 0x8DF));
    }
}

// The choice decides what is stored, not what is read. The heading and the number of commands take
// in the calibration word either way. With the range 0x700 to 0x77F the word at 0x780 costs a
// second command. Of that block one byte is stored if the word is chosen, and none if it is not.
TEST_F(ReadTest, CalibrationWordOnlyWhenChosen) {
    struct Case {
        std::int32_t rangeStart;
        std::int32_t programEnd;  // the calibration word sits right above
        int calibrationSelected;
        // The highest image address that may be written; bytes of the block beyond it must be
        // dropped.
        std::uint32_t lastStored;
        std::size_t commands;
        const char* heading;
    };
    const std::vector<Case> cases = {
        // The word is in the range's last block.
        {0x780, 0x7FE, 1, 0x7FF, 1, "Program Memory (0x780 - 0x7FF)"},
        {0x780, 0x7FE, 0, 0x7FE, 1, "Program Memory (0x780 - 0x7FF)"},
        // The word starts a block of its own past the range end.
        {0x700, 0x77F, 1, 0x780, 2, "Program Memory (0x700 - 0x780)"},
        {0x700, 0x77F, 0, 0x77F, 2, "Program Memory (0x700 - 0x780)"},
    };
    for (int code : {128, 176}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << code << " " << c.heading << " " << c.calibrationSelected);
            UseFamily(code);
            host.writes.clear();
            // The heading is looked up by index and the commands are counted, so both records must
            // hold this run alone.
            host.output.clear();
            transport.packets.clear();
            Info().programEnd = c.programEnd;
            Info().calibrationAddress = c.programEnd + 1;
            state.rangeStart = c.rangeStart;
            state.rangeEnd = c.programEnd;
            state.calibrationSelected = c.calibrationSelected;
            Programmer().Read();
            EXPECT_EQ(Written(kProgramMemory),
                      PatternOver(static_cast<std::uint32_t>(c.rangeStart), c.lastStored));
            EXPECT_EQ(Commands().size(), c.commands);
            EXPECT_EQ(host.output[1], Line(c.heading));
        }
    }
}

// The value 0 skips program memory without sending anything, while 2 reads it just as 1 does. The
// first run leaves nothing recorded, so the second needs no clearing.
TEST_F(ReadTest, ProgramChoiceZeroSkipsTwoReads) {
    state.programSelected = 0;
    Programmer().Read();
    EXPECT_TRUE(transport.line.empty());
    EXPECT_TRUE(host.changed.empty());

    state.programSelected = 2;
    state.rangeEnd = 0x87F;
    Programmer().Read();
    EXPECT_EQ(Written(kProgramMemory), PatternOver(0x800, 0x87F));
    EXPECT_EQ(host.changed, (std::vector<int>{0}));
}

TEST_F(ReadTest, EepromIdAndConfigurationAreas) {
    DeviceInfo& info = Info();
    info.programEnd = 0;
    // Start and offset are equal, so commands carry device addresses from 0x2100 while the image
    // is filled from 0. The 0x80 EEPROM bytes take two commands of 0x40.
    info.eepromStart = 0x2100;
    info.eepromOffset = 0x2100;
    info.eepromEnd = 0x217F;
    info.eepromBytesPerAddress = 1;
    info.idStart = 0x200;
    info.idEnd = 0x207;
    info.configStart = 0x300000;
    info.configEnd = 0x300003;
    info.configBytesPerAddress = 1;
    state.eepromSelected = state.idSelected = state.configSelected = 1;
    Programmer().Read();

    std::vector<Bytes> expected = {Header(0x04, 0x40, 0x2100), Header(0x04, 0x40, 0x2140)};
    // ID locations are read with the program memory command 0x01, but one byte at a time;
    // configuration bytes have a command of their own.
    for (std::uint32_t a = 0x200; a <= 0x207; ++a) expected.push_back(Header(0x01, 1, a));
    for (std::uint32_t a = 0x300000; a <= 0x300003; ++a) expected.push_back(Header(0x06, 1, a));
    EXPECT_EQ(Commands(), expected);

    Memory eeprom;
    for (std::uint32_t i = 0; i < 0x80; ++i) eeprom[i] = Pattern(0x2100 + i);
    EXPECT_EQ(Written(kEepromMemory), eeprom);
    EXPECT_EQ(Written(kIdMemory), PatternOver(0x200, 0x207));
    EXPECT_EQ(Written(kConfigMemory), PatternOver(0x300000, 0x300003));
    EXPECT_EQ(host.output,
              (std::vector<Output>{Message("Reading...."), Line("EEPROM "), Line("User ID Memory "),
                                   Line("Config Memory "), Line("Read Succeeded")}));
    // Area numbers in the order of reading: 2 for EEPROM, 1 for the ID locations, 3 for
    // configuration.
    EXPECT_EQ(host.changed, (std::vector<int>{2, 1, 3}));
}

// Four configuration bytes take two commands, with count 2 and addresses two apart, where
// EepromIdAndConfigurationAreas sends one command for each byte. The image must come out the same.
TEST_F(ReadTest, ConfigurationInPairsForFamily176) {
    UseFamily(176);
    Info().programEnd = 0;
    Info().configStart = 0x300000;
    Info().configEnd = 0x300003;
    state.configSelected = 1;
    Programmer().Read();
    EXPECT_EQ(Commands(),
              (std::vector<Bytes>{Header(0x06, 2, 0x300000), Header(0x06, 2, 0x300002)}));
    EXPECT_EQ(Written(kConfigMemory), PatternOver(0x300000, 0x300003));
}

// An empty answer carries none of the bytes asked for: the area fails as a damaged answer does,
// whichever area and block it answers.
TEST_F(ReadTest, EmptyAnswerFailsTheArea) {
    DeviceInfo& info = Info();
    info.eepromEnd = 0x7F;
    info.eepromBytesPerAddress = 1;
    info.idStart = 0x200000;
    info.idEnd = 0x200001;
    info.configStart = 0x300000;
    info.configEnd = 0x300001;
    info.configBytesPerAddress = 1;
    struct Case {
        const char* name;
        int* selected;
        Bytes emptied;  // the request answered by an empty packet
        const char* heading;
    };
    const std::vector<Case> cases = {
        {"second program block", &state.programSelected, Header(0x01, 0x80, 0x880),
         "Program Memory (0x800 - 0xFFF)"},
        {"first EEPROM block", &state.eepromSelected, Header(0x04, 0x40, 0), "EEPROM "},
        {"second ID location", &state.idSelected, Header(0x01, 1, 0x200001), "User ID Memory "},
        {"first configuration byte", &state.configSelected, Header(0x06, 1, 0x300000),
         "Config Memory "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.programSelected = state.eepromSelected = state.idSelected = state.configSelected = 0;
        *c.selected = 1;
        host.output.clear();
        transport.packets.clear();
        const Bytes emptied = c.emptied;
        transport.responder = [emptied](const Bytes& command) {
            return command == emptied ? Bytes{0x0F, 0x0F, 0x04} : AnswerFromPattern(command);
        };
        Programmer().Read();
        EXPECT_EQ(programmer->errorCode, 1);
        EXPECT_EQ(host.output, (std::vector<Output>{Message("Reading...."), Line(c.heading),
                                                     Message("Serial Receive Error."),
                                                     Line("Read failed.")}));
        EXPECT_EQ(Commands().back(), c.emptied) << "went on after the empty answer";
    }
}

// Answers that do not carry exactly the bytes asked for fail the read instead of putting
// invented bytes into the image.
TEST_F(ReadTest, DamagedAnswersFailTheArea) {
    struct Case {
        const char* name;
        Bytes answer;
        int usbMode;
    };
    // The unframed answer that would be accepted for the first block. The damaged variants are
    // derived from it, so each has a single thing wrong.
    Bytes good(Header(0x01, 0x80, 0x800));
    for (std::uint32_t i = 0; i < 128; ++i) good.push_back(Pattern(0x800 + i));
    // The first data byte on the line (0x15) altered to 0x55 after the checksum was made.
    Bytes wrongChecksum = Frame(good);
    // Index 7 is the first data byte: two start bytes and five header bytes come before it. The
    // check stops the test if the framing changes and the next line would alter some other byte.
    ASSERT_EQ(wrongChecksum[7], 0x15);
    wrongChecksum[7] = 0x55;
    // These three get a correct checksum from Frame(), so the number of data bytes alone must give
    // them away: 130, 100 and 0 against the 128 asked for.
    Bytes tooLong = good;
    tooLong.insert(tooLong.end(), {0x10, 0x20});
    Bytes tooShort(good.begin(), good.begin() + 5 + 100);
    Bytes headerOnly(good.begin(), good.begin() + 5);
    const std::vector<Case> cases = {
        {"wrong checksum", wrongChecksum, 0},     {"wrong checksum, USB", wrongChecksum, 1},
        {"longer than asked", Frame(tooLong), 0}, {"shorter than asked", Frame(tooShort), 0},
        {"header only", Frame(headerOnly), 0},
    };
    // A second area after the failing one shows that its heading is still printed although no
    // command is sent for it.
    Info().idStart = 0x200;
    Info().idEnd = 0x200;
    state.idSelected = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.writes.clear();
        host.output.clear();
        host.changed.clear();
        transport.packets.clear();
        state.usbMode = c.usbMode;
        // The responder stays in the transport after this pass of the loop, so it holds its own
        // copy of the answer.
        const Bytes answer = c.answer;
        transport.responder = [answer](const Bytes&) { return answer; };
        Programmer().Read();
        EXPECT_EQ(programmer->errorCode, 1);
        EXPECT_TRUE(host.writes.empty());
        std::vector<Output> texts = {Message("Reading...."),
                                     Line("Program Memory (0x800 - 0xFFF)")};
        // In USB mode the run fails with the same error code, but the receive error is not shown
        // to the host.
        if (c.usbMode == 0) texts.push_back(Message("Serial Receive Error."));
        texts.push_back(Line("User ID Memory "));
        texts.push_back(Line("Read failed."));
        EXPECT_EQ(host.output, texts);
        EXPECT_EQ(Commands().size(), 1u) << "no command after the failure";
        EXPECT_EQ(host.changed, (std::vector<int>{0}));
        EXPECT_FALSE(transport.isOpen);
    }
}

TEST_F(ReadTest, ShortAnswersFailEveryArea) {
    DeviceInfo& info = Info();
    info.programEnd = 0;
    info.configStart = 0x300000;
    info.configEnd = 0x300001;
    info.configBytesPerAddress = 2;
    info.eepromStart = 0;
    info.eepromEnd = 0x3F;
    info.eepromBytesPerAddress = 1;
    info.idStart = 0x200;
    info.idEnd = 0x200;
    struct Case {
        int* selected;
        // Only labels the trace of a failing case; the area is chosen through the pointer.
        std::uint8_t command;
    };
    const std::vector<Case> cases = {
        {&state.eepromSelected, 0x04}, {&state.idSelected, 0x01}, {&state.configSelected, 0x06}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command));
        // Clearing all three first leaves one area in each run. Program memory is already out
        // because programEnd is 0.
        state.eepromSelected = state.idSelected = state.configSelected = 0;
        *c.selected = 1;
        host.writes.clear();
        // Header and checksum right, one data byte missing.
        transport.responder = [](const Bytes& command) {
            Bytes answer(command.begin(), command.begin() + 5);
            // For an ID location the count is 1, so this answer has no data byte at all and
            // consists of the header.
            answer.insert(answer.end(), command[1] - 1u, 0x33);
            return Frame(answer);
        };
        Programmer().Read();
        EXPECT_EQ(programmer->errorCode, 1);
        EXPECT_TRUE(host.writes.empty());
        EXPECT_EQ(host.output.back(), Line("Read failed."));
    }
}

// EEPROM is read before program memory, so its failure stops everything else. The remaining
// headings are still listed, but no command is sent for them. The block that arrived before the
// failure stays in the image and is not taken back.
TEST_F(ReadTest, FailureInEepromLeavesOnlyHeadings) {
    Info().eepromStart = 0;
    Info().eepromEnd = 0x7F;
    Info().eepromBytesPerAddress = 1;
    Info().idStart = 0x200;
    Info().idEnd = 0x207;
    Info().configStart = 0x300000;
    Info().configEnd = 0x300001;
    state.eepromSelected = state.idSelected = state.configSelected = 1;
    transport.responder = [](const Bytes& command) {
        // Compares the low address byte, which matches the second EEPROM block at 0x40; the first
        // one, at 0, is answered normally.
        return command[2] == 0x40 ? Bytes{} : AnswerFromPattern(command);
    };
    Programmer().Read();
    EXPECT_EQ(host.output,
              (std::vector<Output>{Message("Reading...."), Line("EEPROM "),
                                   Message("Serial Receive Error."),
                                   Line("Program Memory (0x800 - 0xFFF)"), Line("User ID Memory "),
                                   Line("Config Memory "), Line("Read failed.")}));
    EXPECT_EQ(Commands(), (std::vector<Bytes>{Header(0x04, 0x40, 0), Header(0x04, 0x40, 0x40)}));
    // The first block reached the image, so the area is marked; the others are not.
    EXPECT_EQ(Written(kEepromMemory), PatternOver(0, 0x3F));
    EXPECT_EQ(host.changed, (std::vector<int>{2}));
}

// The port is opened before "Reading...." is shown, so the error is the only text. A port that did
// not open is not closed either, and enabled drops from 1 to 0.
TEST_F(ReadTest, PortThatWillNotOpen) {
    transport.openFails = true;
    state.enabled = 1;
    Programmer().Read();
    EXPECT_EQ(host.output, (std::vector<Output>{Message("Unable to open Com Port.")}));
    EXPECT_EQ(state.enabled, 0);
    EXPECT_EQ(transport.closeCount, 0);
}

}  // namespace
}  // namespace engine_test
