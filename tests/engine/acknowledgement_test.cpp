// A whole, correct packet that starts with the command's code acknowledges it, whatever its
// length (some bootloaders echo the request's header): an empty or damaged packet does not, and
// the wait goes on for the real one.
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class AcknowledgementTest : public EngineTest {
  protected:
    AcknowledgementTest() {
        Info().programEnd = 0xFFF;
        state.rangeStart = 0x800;
        state.rangeEnd = 0xFFF;
    }

    // The second erase command is answered by `answer`, every other by its acknowledgement.
    void AnswerSecondCommandWith(const Bytes& answer) {
        transport.responder = [this, answer](const Bytes& data) {
            return transport.packets.size() == 2 ? answer : Frame({data[0]});
        };
    }
};

const Bytes kEmpty = {0x0F, 0x0F, 0x04};
const Bytes kWrongChecksum = {0x0F, 0x0F, 0x03, 0x00, 0x04};
const Bytes kOnlyChecksum = {0x0F, 0x0F, 0x00, 0x04};

struct NotAnAck {
    const char* name;
    Bytes packet;
};

const std::vector<NotAnAck> kNotAcks = {
    {"empty packet", kEmpty},
    {"wrong checksum", kWrongChecksum},
    {"another command's packet", Frame({0x02})},
    {"checksum alone", kOnlyChecksum},
};

// After an earlier acknowledgement of the same command, none of them passes for this one.
TEST_F(AcknowledgementTest, PacketsThatAreNotAnAcknowledgementLeaveTheWaitToTheTimeOut) {
    for (const NotAnAck& c : kNotAcks) {
        SCOPED_TRACE(c.name);
        host.output.clear();
        transport.packets.clear();
        transport.input.clear();
        AnswerSecondCommandWith(c.packet);
        BootloaderProgrammer& p = Programmer();
        p.Erase();
        EXPECT_EQ(p.errorCode, 1);
        EXPECT_EQ(transport.packets.size(), 2u) << "went on without an acknowledgement";
        EXPECT_EQ(host.output,
                  (std::vector<Output>{Line("Erasing..."), Message("Serial Receive Error."),
                                       Line("Error occurred.")}));
        EXPECT_FALSE(transport.isOpen);
    }
}

TEST_F(AcknowledgementTest, RealAcknowledgementAfterThemIsStillTaken) {
    for (const NotAnAck& c : kNotAcks) {
        SCOPED_TRACE(c.name);
        host.output.clear();
        transport.packets.clear();
        transport.input.clear();
        AnswerSecondCommandWith(Concat({c.packet, Frame({0x03})}));
        BootloaderProgrammer& p = Programmer();
        p.Erase();
        EXPECT_EQ(p.errorCode, 0);
        EXPECT_EQ(transport.packets.size(), 32u) << "every erase command acknowledged";
        EXPECT_EQ(host.output.back(), Line("Erasing complete."));
        EXPECT_TRUE(transport.input.empty());
    }
}

// What the target answers a write or erase command: its code alone, or more of the request.
struct AckForm {
    const char* name;
    std::size_t echoed;  // bytes of the request that the acknowledgement repeats; 0: all
};

TEST_F(AcknowledgementTest, AcknowledgementsOfAnyLengthAreTaken) {
    Info().eepromEnd = 0x0F;
    Info().eepromBytesPerAddress = 1;
    Info().configStart = 0x300000;
    Info().configEnd = 0x300001;
    Info().configBytesPerAddress = 1;
    state.programSelected = state.eepromSelected = state.configSelected = 1;
    state.rangeEnd = 0x8FF;
    host.Fill(kProgramMemory, 0x800, Bytes(0x100, 0x12));
    for (const AckForm& c : std::vector<AckForm>{{"command alone", 1},
                                                 {"the request's header echoed", 5},
                                                 {"the whole request echoed", 0}}) {
        SCOPED_TRACE(c.name);
        host.output.clear();
        transport.packets.clear();
        transport.responder = [&c](const Bytes& data) {
            if (data[0] == 0x00) return Bytes{};  // the closing packet is not answered
            const std::size_t n = c.echoed == 0 ? data.size() : std::min(c.echoed, data.size());
            return Frame(Bytes(data.begin(), data.begin() + static_cast<long>(n)));
        };
        BootloaderProgrammer& p = Programmer();
        p.Program();
        EXPECT_EQ(p.errorCode, 0);
        // 4 erase rows, 2 EEPROM blocks, 32 program blocks, 2 configuration bytes, the close.
        EXPECT_EQ(transport.packets.size(), 41u);
        EXPECT_EQ(host.output[host.output.size() - 2], Line("Programming Succeeded"));
        EXPECT_TRUE(transport.input.empty()) << "the rest of an acknowledgement left unread";
    }
}

}  // namespace
}  // namespace engine_test
