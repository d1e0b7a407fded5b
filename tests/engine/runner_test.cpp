/*
 * Drives RunOperation with a recording transport and host and checks what each operation code
 * leaves in the flags, on the line and among the messages. The fixture selects a small program
 * range, 0x400 to 0x7FF, and Run raises the busy and running flags first, because their clearing
 * is what several tests observe. State lives as long as one test, so an enable made by one Run is
 * still in force for the next.
 */
#include "engine/runner.h"

#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class RunnerTest : public EngineTest {
  protected:
    RunnerTest() {
        // With the state watched, runningCalls can show what busy was at the moment the running
        // flag changed, which the final values alone would not tell.
        host.watched = &state;
        Info().programEnd = 0x7FF;
        Info().programBytesPerAddress = 1;
        state.rangeStart = 0x400;
        state.rangeEnd = 0x7FF;
        state.programSelected = 1;
    }

    void Run(int code) {
        state.operationCode = code;
        state.busy = 1;
        host.running = 1;
        RunOperation(transport, *family, state, host);
    }
};

TEST_F(RunnerTest, UnusedCodesOnlyClearTheFlags) {
    for (int code : {5, 6, 8, -1}) {
        SCOPED_TRACE(code);
        host.runningCalls.clear();
        Run(code);
        EXPECT_EQ(host.runningCalls, (std::vector<std::pair<int, int>>{{0, 0}}));
        EXPECT_EQ(state.busy, 0);
        EXPECT_EQ(host.running, 0);
        EXPECT_TRUE(transport.openedPorts.empty());
        EXPECT_TRUE(transport.line.empty());
        EXPECT_TRUE(host.output.empty());
    }
}

TEST_F(RunnerTest, EveryOperationEndsWithBusyThenRunningCleared) {
    // One echoing answer serves all the commands. Whether an operation succeeds on it does not
    // matter here: the flags must drop and the port must be closed either way.
    transport.responder = [](const Bytes& data) { return Frame({data[0], 0, 1, 2, 3}); };
    for (int code : {0, 1, 2, 3, 4, 7}) {
        SCOPED_TRACE(code);
        host.runningCalls.clear();
        Run(code);
        // busy was already 0 when the running flag was cleared.
        EXPECT_EQ(host.runningCalls, (std::vector<std::pair<int, int>>{{0, 0}}));
        EXPECT_EQ(state.busy, 0);
        EXPECT_FALSE(transport.isOpen);
    }
}

TEST_F(RunnerTest, EachOperationStartsWithErrorCodeZero) {
    // The first enable meets a silent line; had its error survived, the second could not read.
    Run(0);
    EXPECT_EQ(state.enabled, 0);
    // The bytes after the echoed 00 02 carry the firmware version, 01 00 0A, which the message
    // shows as 1.0.A.
    transport.Queue(Frame({0x00, 0x02, 0x01, 0x00, 0x0A}));
    Run(0);
    EXPECT_EQ(state.enabled, 1);
    EXPECT_EQ(host.output.back(), Message("Vantrel Quick Programmer Version 1.0.A"));
}

TEST_F(RunnerTest, VerifyPutsNothingOnTheLine) {
    for (int usbMode : {0, 1}) {
        for (int port : {0, 4}) {
            SCOPED_TRACE(testing::Message() << usbMode << " " << port);
            host.output.clear();
            state.usbMode = usbMode;
            state.comPortIndex = port;
            Run(3);
            EXPECT_TRUE(transport.line.empty());
            EXPECT_TRUE(transport.openedPorts.empty());
            EXPECT_EQ(host.output, (std::vector<Output>{Message(
                                       "No programmer detected. Please try the current operation "
                                       "again")}));
        }
    }
}

TEST_F(RunnerTest, VerifyAfterEnableIsTheSame) {
    transport.Queue(Frame({0x00, 0x02, 0x01, 0x00, 0x0A}));
    Run(0);
    ASSERT_EQ(state.enabled, 1);
    host.output.clear();
    // The enable has already put bytes on the line, so the check is that the line does not grow,
    // not that it is empty.
    const std::size_t lineBefore = transport.line.size();
    Run(3);
    EXPECT_EQ(transport.line.size(), lineBefore);
    EXPECT_EQ(host.output, (std::vector<Output>{Message(
                               "No programmer detected. Please try the current operation again")}));
    EXPECT_EQ(state.enabled, 1);
}

TEST_F(RunnerTest, VerifyEndsWithCodeTenAndNoReport) {
    BootloaderProgrammer& p = Programmer();
    state.operationCode = 3;
    // Verify is called directly, without RunOperation, so that the error code can be read from the
    // programmer afterwards. A single output entry means that the message was not followed by a
    // report.
    p.Verify();
    EXPECT_EQ(p.errorCode, 10);
    EXPECT_EQ(host.output.size(), 1u);
    EXPECT_TRUE(host.reads.empty());
    EXPECT_TRUE(host.writes.empty());
}

TEST_F(RunnerTest, CodesRunTheirOperations) {
    transport.responder = [](const Bytes& data) {
        if (data[0] == 0x01) {
            // A read is answered with the five leading bytes of its own packet and 128 data bytes.
            // Copying them needs a packet of at least five bytes, so other commands take the short
            // answer below.
            Bytes answer(data.begin(), data.begin() + 5);
            answer.insert(answer.end(), 128, 0x00);
            return Frame(answer);
        }
        return Frame({data[0]});
    };
    struct Case {
        int code;
        Output first;
    };
    const std::vector<Case> cases = {
        {2, Message("Programming...")}, {4, Message("Reading....")}, {7, Line("Erasing...")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        host.output.clear();
        Run(c.code);
        ASSERT_FALSE(host.output.empty());
        // The opening message is enough to tell which operation a code started; how it ended is
        // left to other tests.
        EXPECT_EQ(host.output.front(), c.first);
    }
    // Enabled is set by hand so that code 1 has something to clear; starting from 0, the check
    // would pass even if nothing ran.
    state.enabled = 1;
    Run(1);
    EXPECT_EQ(state.enabled, 0);
}

}  // namespace
}  // namespace engine_test
