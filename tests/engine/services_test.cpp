/*
 * Exercises the small services of BootloaderProgrammer one at a time: error wording, selectors,
 * messages, flags, the device name and the identification of the programmer. The tests set fields
 * of the shared state, call the service directly and compare the recorded host output or line
 * bytes, without going through RunOperation. Where a table of cases is used, the output is cleared
 * for each row so that rows cannot hide each other's messages.
 */
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

using ServicesTest = EngineTest;

TEST_F(ServicesTest, ReportErrorRewordsOnlyThePortFailureInUsbMode) {
    struct Case {
        int usbMode;
        int code;
        const char* shown;
    };
    // Both conditions are needed for the other wording: code 14 without USB keeps the given text,
    // and so do codes 10 and 1 with USB.
    const std::vector<Case> cases = {
        {0, 14, "Unable to open Com Port."},
        {1, 14, "Unable to establish communications through USB."},
        {0, 10, "Unable to open Com Port."},
        {1, 10, "Unable to open Com Port."},
        {1, 1, "Unable to open Com Port."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "usb " << c.usbMode << " code " << c.code);
        host.output.clear();
        state.usbMode = c.usbMode;
        Programmer().ReportError("Unable to open Com Port.", c.code);
        EXPECT_EQ(host.output, (std::vector<Output>{Message(c.shown)}));
    }
}

TEST_F(ServicesTest, AreaAndRangeSelectors) {
    state.programSelected = 2;
    state.idSelected = 0;
    state.eepromSelected = 1;
    state.configSelected = 0;
    state.calibrationSelected = 1;
    state.testSelected = 0;
    state.rangeStart = 0x800;
    state.rangeEnd = 0xFFF;
    BootloaderProgrammer& p = Programmer();
    // The first six values match the selection flags in the order they are set above, and areas 6
    // and 7 count as selected whatever the flags are. The 2 must come back as 2, not reduced to 1.
    const int expected[] = {2, 0, 1, 0, 1, 0, 1, 1};
    for (unsigned area = 0; area < 8; ++area) EXPECT_EQ(p.IsAreaSelected(area), expected[area]);
    EXPECT_EQ(p.GetRangeAddress(0), 0x800);
    EXPECT_EQ(p.GetRangeAddress(1), 0xFFF);
    // Just 0 and 1 name an end of the range; an index on either side of them gives 0.
    EXPECT_EQ(p.GetRangeAddress(2), 0);
    EXPECT_EQ(p.GetRangeAddress(-1), 0);
}

TEST_F(ServicesTest, MessageServices) {
    BootloaderProgrammer& p = Programmer();
    p.ShowMessage("Reading....", 0);
    p.ShowLine("EEPROM ", 0, 0);
    EXPECT_EQ(host.output, (std::vector<Output>{Message("Reading...."), Line("EEPROM ")}));

    // 997 characters fit the 1000-byte buffer with the two newlines; more are cut.
    host.output.clear();
    // Two newlines, 997 characters and the terminator come to exactly 1000 bytes. With 1200
    // characters the newlines stay and the text loses its last 203.
    p.ShowMessage(std::string(997, 'a').c_str(), 0);
    p.ShowMessage(std::string(1200, 'b').c_str(), 0);
    ASSERT_EQ(host.output.size(), 2u);
    EXPECT_EQ(host.output[0].text, "\n\n" + std::string(997, 'a'));
    EXPECT_EQ(host.output[1].text, "\n\n" + std::string(997, 'b'));
}

TEST_F(ServicesTest, FlagsAndOperationCode) {
    state.operationCode = 7;
    BootloaderProgrammer& p = Programmer();
    EXPECT_EQ(p.GetOperationCode(), 7);
    p.SetEnabled(1);
    EXPECT_EQ(state.enabled, 1);
    host.watched = &state;
    state.busy = 1;
    // Clearing busy also reaches the host's running flag, and the recorded pair shows that busy
    // was already 0 by then.
    p.SetBusy(0);
    EXPECT_EQ(state.busy, 0);
    EXPECT_EQ(host.runningCalls, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(ServicesTest, CopyDeviceNameCopiesTheWholeName) {
    // The last byte is left alone as the terminator, which makes 259 the longest name the array
    // can hold.
    std::memset(state.deviceName, 'n', sizeof state.deviceName - 1);
    char buffer[ProgrammerState::kDeviceNameSize];
    Programmer().CopyDeviceName(buffer);
    EXPECT_EQ(std::string(buffer), std::string(259, 'n'));
}

TEST_F(ServicesTest, IdentifyWithAnErrorSetDoesNothing) {
    BootloaderProgrammer& p = Programmer();
    // The port is opened so that a silent line can be put down to the error already set, not to a
    // closed port.
    transport.Open(1);
    p.errorCode = 2;
    p.IdentifyProgrammer();
    EXPECT_TRUE(transport.line.empty());
    EXPECT_TRUE(host.output.empty());
    EXPECT_EQ(p.errorCode, 2);
}

TEST_F(ServicesTest, IdentifyOverAnOpenLine) {
    struct Case {
        Bytes answer;
        int code;
        const char* text;
    };
    // Silence and a wrong answer end differently: no byte gives code 10, while an unexpected byte
    // gives code 9 and appears in the message as two lower-case hex digits.
    const std::vector<Case> cases = {
        {{}, 10, "No programmer detected. Please try the current operation again"},
        {{0x3C}, 9, "Invalid programmer 3c detected."},
        {{0x55}, 9, "Invalid programmer 55 detected."},
    };
    state.usbMode = 1;  // no receive message in the way
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        host.output.clear();
        transport.line.clear();
        BootloaderProgrammer& p = Programmer();
        transport.Open(1);
        transport.Queue(c.answer);
        p.IdentifyProgrammer();
        // Exactly one byte goes out whatever comes back, so neither silence nor a wrong answer
        // leads to a second attempt.
        EXPECT_EQ(transport.line, (Bytes{0x88}));
        EXPECT_EQ(p.errorCode, c.code);
        EXPECT_EQ(host.output, (std::vector<Output>{Message(c.text)}));
    }
}

}  // namespace
}  // namespace engine_test
