#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class EnableTest : public EngineTest {
  protected:
    // The index counts from zero: 2 opens port 3.
    EnableTest() { state.comPortIndex = 2; }
};

TEST_F(EnableTest, AsksForTheVersionAndShowsIt) {
    // 00 02 01 00 0A with its checksum F3.
    transport.Queue({0x0F, 0x0F, 0x00, 0x02, 0x01, 0x00, 0x0A, 0xF3, 0x04});
    Programmer().Enable();
    EXPECT_EQ(transport.openedPorts, (std::vector<int>{3}));
    // The checksum brings the sum to zero modulo 256: 00 + 02 + FE = 0x100.
    EXPECT_EQ(transport.line, (Bytes{0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}));
    // The three bytes after 00 02 are shown in hexadecimal, so 01 00 0A becomes 1.0.A.
    EXPECT_EQ(host.output,
              (std::vector<Output>{Message("Vantrel Quick Programmer Version 1.0.A")}));
    EXPECT_EQ(state.enabled, 1);
    EXPECT_FALSE(transport.isOpen);
    EXPECT_EQ(programmer->errorCode, 0);
}

// The version is bytes 2 to 4 of the answer; whatever a longer answer carries after them is
// the bootloader's own business.
TEST_F(EnableTest, LongerVersionAnswerEnables) {
    transport.Queue(Frame({0x00, 0x02, 0x01, 0x00, 0x0A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99}));
    Programmer().Enable();
    EXPECT_EQ(host.output,
              (std::vector<Output>{Message("Vantrel Quick Programmer Version 1.0.A")}));
    EXPECT_EQ(state.enabled, 1);
    EXPECT_EQ(programmer->errorCode, 0);
}

// A damaged answer would show a version the target never sent: it counts as no answer.
TEST_F(EnableTest, DamagedAnswerDoesNotEnable) {
    const std::vector<std::vector<std::uint8_t>> answers = {
        {0x0F, 0x0F, 0x00, 0x02, 0xAB, 0x12, 0xFF, 0x00, 0x04},  // checksum should be 0x42
        {0x0F, 0x0F, 0x00, 0x02, 0x01, 0xFD, 0x04},              // no room for three bytes
        {0x0F, 0x0F, 0x00, 0x02, 0x01, 0x00, 0xFD, 0x04},        // one byte short of them
        {0x0F, 0x0F, 0x80, 0x80, 0x04},                          // another command's packet
        // A configuration read's answer: six bytes and a right checksum, but not the version.
        Frame({0x06, 0x01, 0x00, 0x00, 0x30, 0x12}),
    };
    for (int usbMode : {0, 1}) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(testing::Message() << "usbMode " << usbMode << ", " << answer.size());
            host.output.clear();
            state.usbMode = usbMode;
            state.enabled = 0;
            transport.Queue(answer);
            Programmer().Enable();
            std::vector<Output> texts{Message("No Firmware is available.")};
            if (usbMode == 0) texts.insert(texts.begin(), Message("Serial Receive Error."));
            EXPECT_EQ(host.output, texts);
            EXPECT_EQ(programmer->errorCode, 1);
            EXPECT_EQ(state.enabled, 0);
            EXPECT_FALSE(transport.isOpen);
        }
    }
}

struct FailureCase {
    const char* name;
    int usbMode;
    bool openFails;
    int failWriteAt;
    int enabledBefore;
    // 14 for a port that does not open, 2 for a refused write, 1 for a missing answer.
    int code;
    std::vector<Output> texts;
    // A failed open clears the enabled state, but a refused write or a missing answer leaves it as
    // it was, even when it was 1.
    int enabledAfter;
};

TEST_F(EnableTest, FailureRows) {
    const std::vector<FailureCase> cases = {
        {"port fails", 0, true, -1, 1, 14, {Message("Unable to open Com Port.")}, 0},
        {"port fails, USB",
         1,
         true,
         -1,
         1,
         14,
         {Message("Unable to establish communications through USB.")},
         0},
        {"write refused", 0, false, 2, 1, 2, {Message("No Firmware is available.")}, 1},
        {"write refused, not enabled",
         0,
         false,
         0,
         0,
         2,
         {Message("No Firmware is available.")},
         0},
        {"no answer",
         0,
         false,
         -1,
         0,
         1,
         {Message("Serial Receive Error."), Message("No Firmware is available.")},
         0},
        {"no answer, USB", 1, false, -1, 1, 1, {Message("No Firmware is available.")}, 1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.output.clear();
        // The transport is shared by all rows and its close count adds up, so each row starts it
        // from zero.
        transport.closeCount = 0;
        transport.openFails = c.openFails;
        transport.failWriteAt = c.failWriteAt;
        state.usbMode = c.usbMode;
        state.enabled = c.enabledBefore;
        Programmer().Enable();
        EXPECT_EQ(programmer->errorCode, c.code);
        EXPECT_EQ(host.output, c.texts);
        EXPECT_EQ(state.enabled, c.enabledAfter);
        EXPECT_FALSE(transport.isOpen);
        // Nothing to close after a failed open; otherwise the port is closed once.
        EXPECT_EQ(transport.closeCount, c.openFails ? 0 : 1);
    }
}

TEST_F(EnableTest, DisableSendsAndShowsNothing) {
    state.enabled = 1;
    Programmer().Disable();
    EXPECT_EQ(state.enabled, 0);
    EXPECT_TRUE(transport.line.empty());
    EXPECT_TRUE(host.output.empty());
    // Disable closes the port even though this test never opened it.
    EXPECT_EQ(transport.closeCount, 1);
}

}  // namespace
}  // namespace engine_test
