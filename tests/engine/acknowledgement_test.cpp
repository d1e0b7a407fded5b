// Only a whole, correct packet that starts with the command's code acknowledges it: an empty,
// damaged or over-long packet does not, and the wait goes on for the real one.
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
const Bytes kOverLong = {0x0F, 0x0F, 0x03, 0x00, 0xFD, 0x04};  // sums to zero, one byte too many
const Bytes kOnlyChecksum = {0x0F, 0x0F, 0x00, 0x04};

struct NotAnAck {
    const char* name;
    Bytes packet;
};

const std::vector<NotAnAck> kNotAcks = {
    {"empty packet", kEmpty},
    {"wrong checksum", kWrongChecksum},
    {"over-long packet", kOverLong},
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

}  // namespace
}  // namespace engine_test
