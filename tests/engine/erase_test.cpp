/*
 * Runs a bootloader erase over the scripted transport and compares the commands sent, the texts
 * shown and the resulting error code with what is expected. The fixture sets up a range from 0x800
 * to 0xFFF and a responder that acknowledges each command, and the tests then vary the memory
 * layout, the answers or the transport's failures. Settings and responder have to be in place
 * before Programmer().Erase() runs. The programmer it creates stays in the fixture, so its error
 * code can be read afterwards.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

// Compared whole in StartAtZeroAsksFirst, so the line breaks and the leading spaces of the last
// two lines count.
const char kWarning[] =
    "The Start address to Program/Erase the device is specified as '0',\n"
    "it will erase the bootloader program running on the device.\n"
    " Once this is done, you have to re-program the device to make\n"
    " the bootloader to work. Do you still want to continue?";

// The expectations use count 0x40 for a 64-address row of program memory and count 1 for ID
// locations.
Bytes EraseCommand(std::uint8_t count, std::uint32_t address) {
    return Header(0x03, count, address);
}

// Erase commands every 64 addresses from `first` while below `end`.
std::vector<Bytes> EraseCommands(std::uint32_t first, std::uint32_t end) {
    std::vector<Bytes> commands;
    // `end` is exclusive: 0x800 to 0x1000 gives 32 commands, the last at 0xFC0.
    for (std::uint32_t a = first; a < end; a += 64) commands.push_back(EraseCommand(0x40, a));
    return commands;
}

class EraseTest : public EngineTest {
  protected:
    EraseTest() {
        Info().programEnd = 0xFFF;
        state.rangeStart = 0x800;
        state.rangeEnd = 0xFFF;
        AcknowledgeEverything();
    }

    void AcknowledgeEverything() {
        // An acknowledgement is a packet holding just the command byte of the request, here 0x03.
        transport.responder = [](const Bytes& data) { return Frame({data[0]}); };
    }
};

TEST_F(EraseTest, ErasesFromTheRangeStartToTheEndOfProgramMemory) {
    Programmer().Erase();
    EXPECT_EQ(transport.PacketData(), EraseCommands(0x800, 0x1000));
    // The first command on the line, and one whose address byte is escaped.
    const Bytes first = {0x0F, 0x0F, 0x03, 0x40, 0x00, 0x08, 0x00, 0xB5, 0x04};
    EXPECT_EQ(Bytes(transport.line.begin(), transport.line.begin() + 9), first);
    // For address 0xF00 the middle address byte is 0x0F, the same value as a start byte, so 0x05
    // goes ahead of it. The checksum leaves the 0x05 out: 03 + 40 + 0F is 0x52, and its two's
    // complement is 0xAE.
    const Bytes escaped = {0x0F, 0x0F, 0x03, 0x40, 0x00, 0x05, 0x0F, 0x00, 0xAE, 0x04};
    EXPECT_NE(
        std::search(transport.line.begin(), transport.line.end(), escaped.begin(), escaped.end()),
        transport.line.end());
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(host.output, (std::vector<Output>{Line("Erasing..."), Line("Erasing complete.")}));
    EXPECT_EQ(programmer->errorCode, 0);
    EXPECT_FALSE(transport.isOpen);
    EXPECT_EQ(transport.closeCount, 1);
}

// A factory value that nothing restores: an erase leaves the calibration word's own row alone
// (one that shares the range's last row is kept as the other bytes outside the range are).
TEST_F(EraseTest, CalibrationWordAloneInItsRowIsNotErased) {
    struct Case {
        std::int32_t programEnd;
        std::int32_t calibration;
        std::uint32_t end;  // first address not erased
    };
    // Program memory ending at 0xFBF takes 31 commands, 0x800 to 0xF80; one more, at 0xFC0, would
    // erase the calibration word's row. rangeEnd is still 0xFFF here, so the expected end follows
    // programEnd and not the range.
    const std::vector<Case> cases = {
        {0xFBF, 0, 0xFC0},
        {0xFBF, 0xFC0, 0xFC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programEnd + c.calibration);
        transport.packets.clear();
        Info().programEnd = c.programEnd;
        Info().calibrationAddress = c.calibration;
        state.calibrationSelected = 1;
        Programmer().Erase();
        EXPECT_EQ(transport.PacketData(), EraseCommands(0x800, c.end));
    }
}

TEST_F(EraseTest, IdLocationsAfterProgramMemory) {
    Info().idStart = 0x200;
    Info().idEnd = 0x207;
    Programmer().Erase();
    std::vector<Bytes> expected = EraseCommands(0x800, 0x1000);
    // Addresses 0x200 to 0x207 lie within one 64-address step, so a single command follows the 32
    // for program memory.
    expected.push_back(EraseCommand(1, 0x200));
    EXPECT_EQ(transport.PacketData(), expected);
}

TEST_F(EraseTest, WithoutProgramMemoryOnlyIdLocations) {
    Info().programEnd = 0;
    Info().idStart = 0x200000;
    // 0x48 addresses reach past one step of 64, hence a second command at 0x200040.
    Info().idEnd = 0x200047;
    state.rangeStart = 0;
    Programmer().Erase();
    EXPECT_EQ(transport.PacketData(),
              (std::vector<Bytes>{EraseCommand(1, 0x200000), EraseCommand(1, 0x200040)}));
    // The range starts at 0, yet with no program memory to erase the question is not asked.
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(EraseTest, StartAtZeroAsksFirst) {
    state.rangeStart = 0;
    // The No pass has to run first: `line` is not cleared between the passes, and No expects it to
    // be empty.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        host.questions.clear();
        host.output.clear();
        transport.packets.clear();
        host.answer = yes;
        Programmer().Erase();
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(host.questions[0].first, kWarning);
        EXPECT_EQ(host.questions[0].second, "Vantrel Bootloader");
        EXPECT_FALSE(transport.isOpen);
        if (yes) {
            EXPECT_EQ(transport.PacketData(), EraseCommands(0, 0x1000));
            EXPECT_EQ(programmer->errorCode, 0);
        } else {
            // A question that could not be shown answers No as well.
            EXPECT_TRUE(transport.line.empty());
            EXPECT_EQ(programmer->errorCode, 7);
            EXPECT_EQ(host.output,
                      (std::vector<Output>{Line("Erasing..."), Line("Operation Aborted.")}));
        }
    }
}

TEST_F(EraseTest, SkipsPacketsThatAreNotItsAcknowledgement) {
    transport.responder = [](const Bytes& data) {
        // Two packets with other command bytes precede the real acknowledgement of each command;
        // stopping at either would end the erase early or upset the commands after it.
        return Concat({Frame({0x07}), Frame({0x02}), Frame({0x03})});
    };
    Programmer().Erase();
    EXPECT_EQ(transport.PacketData(), EraseCommands(0x800, 0x1000));
    EXPECT_EQ(programmer->errorCode, 0);
}

TEST_F(EraseTest, FailureRows) {
    struct Case {
        const char* name;
        bool openFails;
        bool silent;
        int failWriteAt;
        int code;
        std::vector<Output> texts;
        std::size_t packets;
    };
    // Each of the first commands takes nine bytes on the line, so two are complete after 18, and a
    // refusal at 20 falls within the third: two packets. Without an acknowledgement the erase
    // stops after its first command.
    const std::vector<Case> cases = {
        {"open fails", true, false, -1, 14, {Message("Unable to open Com Port.")}, 0},
        {"write refused", false, false, 20, 2, {Line("Erasing..."), Line("Error occurred.")}, 2},
        {"no acknowledgement",
         false,
         true,
         -1,
         1,
         {Line("Erasing..."), Message("Serial Receive Error."), Line("Error occurred.")},
         1},
    };
    // With ID locations present, a failed program erase that still went on to them would send an
    // extra packet and break the count.
    Info().idStart = 0x200;
    Info().idEnd = 0x207;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.output.clear();
        transport.packets.clear();
        transport.line.clear();
        transport.openFails = c.openFails;
        transport.failWriteAt = c.failWriteAt;
        if (c.silent) {
            transport.responder = nullptr;
        } else {
            AcknowledgeEverything();
        }
        // Set anew for each case, since a failed open clears it while the other failures leave it
        // at 1.
        state.enabled = 1;
        Programmer().Erase();
        EXPECT_EQ(programmer->errorCode, c.code);
        EXPECT_EQ(host.output, c.texts);
        EXPECT_EQ(transport.packets.size(), c.packets) << "the ID pass must be skipped";
        EXPECT_FALSE(transport.isOpen);
        EXPECT_EQ(state.enabled, c.openFails ? 0 : 1);
    }
}

}  // namespace
}  // namespace engine_test
