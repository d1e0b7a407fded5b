// A line that never stops talking must fail as a silent one does, within the read time-out,
// while noise that ends still leaves the answer readable.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Repeats `chatter` for as long as it is read, on a clock of its own that each byte advances
// by a millisecond (about the byte time at 9600 baud). After `limit` bytes it falls silent, so
// that a receive without an end of its own still ends; Exhausted() tells that it came to that.
class ChattyTransport : public testing_support::ScriptedTransport {
  public:
    int ReadByte(std::uint8_t* destination) override {
        if (isOpen && input.empty() && !chatter.empty() && sent < limit) Queue(chatter);
        const int got = ScriptedTransport::ReadByte(destination);
        if (got == 1) ++sent;
        return got;
    }

    steady_clock::time_point Now() const { return steady_clock::time_point{} + Elapsed(); }
    milliseconds Elapsed() const { return milliseconds(sent); }
    bool Exhausted() const { return sent >= limit; }

    Bytes chatter;
    long sent = 0;
    long limit = 200000;  // over three minutes of line time
};

class ChattyLineTest : public ::testing::Test {
  protected:
    ChattyLineTest() : state(nullptr) {
        state.deviceInfo->familyCode = 128;
        state.deviceInfo->programEnd = 0xFFF;
        state.rangeStart = 0x800;
        state.rangeEnd = 0xFFF;
        family = CreateDeviceFamily(state);
    }

    BootloaderProgrammer& Programmer() {
        programmer = std::make_unique<BootloaderProgrammer>(transport, *family, state, host);
        programmer->SetLineClock([this] { return transport.Now(); });
        return *programmer;
    }

    // The first erase command is answered by `answer`, every later one by its acknowledgement.
    void AnswerFirstEraseWith(const Bytes& answer) {
        transport.responder = [this, answer](const Bytes& data) {
            return transport.packets.size() == 1 ? answer : Frame({data[0]});
        };
    }

    ProgrammerState state;
    ChattyTransport transport;
    testing_support::RecordingHost host;
    std::unique_ptr<DeviceFamily> family;
    std::unique_ptr<BootloaderProgrammer> programmer;
};

const Bytes kText = {'t', 'i', 'c', 'k', ' ', '2', '1', '.', '5', 'C', '\r', '\n'};
const Bytes kForeignPacket = {0x0F, 0x0F, 0x83, 0x7D, 0x04};  // command 0x83, checksum 0x7D
const Bytes kStartsWithoutEnd = {0x0F, 0x01};

Bytes Repeated(const Bytes& part, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
    return all;
}

enum class Operation { kErase, kEnable };

struct ChattyCase {
    const char* name;
    Bytes chatter;
    Operation operation;
    int usbMode;
    std::vector<Output> texts;
    // Line time within which it gives up: about the time-out, or far less when the start bytes
    // are counted out first.
    milliseconds from;
    milliseconds within;
};

TEST_F(ChattyLineTest, EndlessChatterFailsLikeASilentLine) {
    const std::vector<Output> eraseFailed = {Line("Erasing..."), Message("Serial Receive Error."),
                                             Line("Error occurred.")};
    const std::vector<ChattyCase> cases = {
        {"foreign packets", kForeignPacket, Operation::kErase, 0, eraseFailed, milliseconds(3500),
         milliseconds(3600)},
        {"text without an end byte", kText, Operation::kErase, 0, eraseFailed, milliseconds(3500),
         milliseconds(3600)},
        {"start bytes, acknowledgement", kStartsWithoutEnd, Operation::kErase, 0, eraseFailed,
         milliseconds(0), milliseconds(1000)},
        {"start bytes, version answer",
         kStartsWithoutEnd,
         Operation::kEnable,
         0,
         {Message("Serial Receive Error."), Message("No Firmware is available.")},
         milliseconds(0),
         milliseconds(1000)},
        {"foreign packets, USB",
         kForeignPacket,
         Operation::kErase,
         1,
         {Line("Erasing..."), Line("Error occurred.")},
         milliseconds(3500),
         milliseconds(3600)},
        {"start bytes, USB",
         kStartsWithoutEnd,
         Operation::kEnable,
         1,
         {Message("No Firmware is available.")},
         milliseconds(0),
         milliseconds(1000)},
    };
    for (const ChattyCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.output.clear();
        transport.packets.clear();
        transport.input.clear();
        transport.sent = 0;
        transport.chatter = c.chatter;
        state.usbMode = c.usbMode;
        BootloaderProgrammer& p = Programmer();
        if (c.operation == Operation::kErase) {
            p.Erase();
        } else {
            p.Enable();
        }
        ASSERT_FALSE(transport.Exhausted()) << "still receiving after minutes of chatter";
        EXPECT_EQ(p.errorCode, 1);
        EXPECT_EQ(host.output, c.texts);
        EXPECT_EQ(transport.packets.size(), 1u) << "went on after the failed command";
        EXPECT_GE(transport.Elapsed(), c.from);
        EXPECT_LT(transport.Elapsed(), c.within);
        EXPECT_FALSE(transport.isOpen);
    }
}

// The wait is bounded from its start, not per packet: foreign packets that take the whole
// time-out leave no room for an acknowledgement behind them.
TEST_F(ChattyLineTest, AcknowledgementWaitGivesUpAfterTheTimeOutFromItsStart) {
    // Five bytes a packet at a millisecond each: 690 packets are 3450 ms, 720 are 3600 ms.
    struct Case {
        int foreignPackets;
        int code;
    };
    for (const Case& c : {Case{0, 0}, Case{3, 0}, Case{690, 0}, Case{720, 1}}) {
        SCOPED_TRACE(c.foreignPackets);
        host.output.clear();
        transport.packets.clear();
        transport.input.clear();
        transport.sent = 0;
        AnswerFirstEraseWith(Concat({Repeated(kForeignPacket, c.foreignPackets), Frame({0x03})}));
        BootloaderProgrammer& p = Programmer();
        p.Erase();
        EXPECT_EQ(p.errorCode, c.code);
        if (c.code == 0) {
            EXPECT_EQ(transport.packets.size(), 32u) << "every erase command acknowledged";
            EXPECT_EQ(host.output.back(), Line("Erasing complete."));
        } else {
            EXPECT_EQ(transport.packets.size(), 1u);
            EXPECT_GE(transport.Elapsed(), milliseconds(3500)) << "gave up before the time-out";
            EXPECT_EQ(host.output,
                      (std::vector<Output>{Line("Erasing..."), Message("Serial Receive Error."),
                                           Line("Error occurred.")}));
        }
    }
}

// Noise before a packet: unescaped start bytes restart it, and within the bound it is still
// received whole.
TEST_F(ChattyLineTest, PacketAfterRestartsIsStillReceived) {
    struct Case {
        std::uint32_t maxLength;
        int restarts;
        int result;
        int code;
    };
    // Each 0F 0F 11 ahead of the answer ends in one restart, made by the next start byte. The
    // bound is 2 * maxLength + 5 restarts: 7 for maxLength 1, 25 for maxLength 10.
    const Bytes noise = {0x0F, 0x0F, 0x11};
    const Bytes answer = {0x0F, 0x0F, 0x03, 0xFD, 0x04};
    for (const Case& c :
         {Case{1, 7, 2, 0}, Case{1, 8, 1, 1}, Case{10, 25, 2, 0}, Case{10, 26, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "maxLength " << c.maxLength << ", " << c.restarts);
        host.output.clear();
        transport.input.clear();
        BootloaderProgrammer& p = Programmer();
        transport.Open(1);
        transport.Queue(Concat({Repeated(noise, c.restarts), answer}));
        EXPECT_EQ(p.ReceivePacket(c.maxLength), c.result);
        EXPECT_EQ(p.errorCode, c.code);
        if (c.code == 0) {
            EXPECT_EQ(Bytes(p.response, p.response + 2), (Bytes{0x03, 0xFD}));
            EXPECT_TRUE(transport.input.empty());
            EXPECT_TRUE(host.output.empty());
        } else {
            EXPECT_EQ(host.output, (std::vector<Output>{Message("Serial Receive Error.")}));
        }
    }
}

// Long stretches between the start bytes: the time-out ends the receive before the count does.
TEST_F(ChattyLineTest, RestartingPacketGivesUpAfterTheTimeOut) {
    transport.chatter = Concat({{0x0F, 0x0F}, Bytes(200, 0x41)});
    BootloaderProgrammer& p = Programmer();
    transport.Open(1);
    EXPECT_EQ(p.ReceivePacket(263), 1);
    ASSERT_FALSE(transport.Exhausted());
    EXPECT_EQ(p.errorCode, 1);
    EXPECT_EQ(host.output, (std::vector<Output>{Message("Serial Receive Error.")}));
    // The first restart comes after one stretch of 202 bytes; the time-out counts from there.
    EXPECT_GE(transport.Elapsed(), milliseconds(3500));
    EXPECT_LT(transport.Elapsed(), milliseconds(3500 + 2 * 202));
}

}  // namespace
}  // namespace engine_test
