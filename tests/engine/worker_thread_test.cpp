// The runner as the plug-in starts it: on a detached worker thread, with the host's thread
// waiting for the running flag to drop.
#include <chrono>

#include "engine/runner.h"
#include "platform/thread.h"
#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class WorkerThreadTest : public EngineTest {
  protected:
    // Static, because the thread starter takes a plain function and one pointer. The cast is valid
    // because RunOnWorker passes this as exactly this type.
    static void Body(void* argument) {
        auto* self = static_cast<WorkerThreadTest*>(argument);
        RunOperation(self->transport, *self->family, self->state, self->host);
    }

    bool RunOnWorker(int code) {
        state.operationCode = code;
        // The flags go up before the thread starts. Raised afterwards, they could overwrite the
        // clearing done by a fast worker, and the wait would run into its time limit.
        state.busy = 1;
        host.running = 1;
        if (!platform::StartThread(Body, this)) return false;
        return host.WaitUntilStopped(std::chrono::seconds(10));
    }
};

TEST_F(WorkerThreadTest, OperationsEndWithTheFlagsCleared) {
    Info().programEnd = 0x7FF;
    Info().programBytesPerAddress = 1;
    state.rangeStart = 0x400;
    state.rangeEnd = 0x7FF;
    state.programSelected = 1;
    transport.responder = [](const Bytes& data) {
        if (data == Bytes{0x00, 0x02}) return Frame({0x00, 0x02, 0x01, 0x00, 0x0A});
        if (data == Bytes{0x00, 0x00}) return Bytes{};  // the closing packet
        if (data[0] != 0x01) return Frame({data[0]});
        Bytes answer(data.begin(), data.begin() + 5);
        answer.insert(answer.end(), 128, 0x5A);
        return Frame(answer);
    };
    host.Fill(kProgramMemory, 0x400, Bytes(0x400, 0x77));
    // The order carries the final checks: the read comes after the program operation, so its 0x5A
    // replaces the 0x77 in the image, and the disable comes last, so enabled ends at 0.
    for (int code : {0, 7, 2, 4, 3, 5, 1}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(RunOnWorker(code));
        EXPECT_EQ(state.busy, 0);
        EXPECT_FALSE(transport.isOpen);
    }
    EXPECT_EQ(host.Bytes(kProgramMemory, 0x400, 4), (Bytes{0x5A, 0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(state.enabled, 0);
}

}  // namespace
}  // namespace engine_test
