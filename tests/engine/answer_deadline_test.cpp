// Every answer has a deadline: the read time-out plus its own wire time. A line that trickles
// its bytes, each within the time-out of the one before, fails as a silent line does instead of
// stretching an answer without end; a slow line whose every answer keeps to it still works,
// however many answers the operation takes.
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "transport/baud_rate.h"

namespace engine_test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::int64_t kTimeoutUs = 3500 * 1000;

Bytes Healthy(const Bytes& command) {
    switch (command[0]) {
        case 0x00:
            return Frame({0x00, 0x02, 0x01, 0x00, 0x0A});
        case 0x01: {
            Bytes answer(command.begin(), command.begin() + 5);
            answer.insert(answer.end(), command[1], 0x5A);
            return Frame(answer);
        }
        default:
            return Frame({command[0]});
    }
}

// A target on a clock of its own. A request takes its wire time (about 1 ms a byte at 9600
// baud); its answer's bytes arrive a byte time apart, the first `latencyMs` after the request
// (`firstLatencyMs` for the first answer, when set); from answer `trickleFrom` on (counted from
// 1) every byte, the first included, arrives `gapMs` after the one before (after the first
// `trickleAfter` bytes of the answer, when set, which come a byte time apart). A read waits for its
// first byte as long as it is allowed and the read time-out let it, and no longer.
class TrickleTransport : public testing_support::ScriptedTransport {
  public:
    TrickleTransport() {
        responder = [this](const Bytes& data) {
            const auto sent = static_cast<std::int64_t>(line.size() - lineSeen);
            lineSeen = line.size();
            Schedule(answer(data), sent);
            return Bytes{};
        };
    }

    int ReadByte(std::uint8_t* destination) override { return ReadAvailable(destination, 1); }
    int ReadAvailable(std::uint8_t* destination, int capacity) override {
        return ReadAvailableWithin(destination, capacity, 3500);
    }
    int ReadAvailableWithin(std::uint8_t* destination, int capacity,
                            std::uint32_t waitMs) override {
        ++readCalls;
        if (!isOpen) return -1;
        const std::int64_t limit = std::min<std::int64_t>(std::int64_t{waitMs} * 1000, kTimeoutUs);
        if (arrivals.empty() || arrivals.front().first > nowUs + limit) {
            nowUs += limit;
            return 0;
        }
        nowUs = std::max(nowUs, arrivals.front().first);
        int n = 0;
        while (n < capacity && !arrivals.empty() && arrivals.front().first <= nowUs) {
            destination[n++] = arrivals.front().second;
            arrivals.pop_front();
        }
        return n;
    }

    // A fresh line at time 0, answering healthily until told otherwise.
    void Reset() {
        packets.clear();
        input.clear();
        arrivals.clear();
        line.clear();
        lineSeen = 0;
        answer = Healthy;
        trickleFrom = 1 << 30;
        gapMs = 0;
        trickleAfter = 0;
        latencyMs = 1;
        firstLatencyMs = -1;
        nowUs = 0;
        answers = 0;
    }

    std::chrono::steady_clock::time_point Now() const {
        return std::chrono::steady_clock::time_point{} + microseconds(nowUs);
    }
    milliseconds Elapsed() const {
        return std::chrono::duration_cast<milliseconds>(microseconds(nowUs));
    }

    std::function<Bytes(const Bytes&)> answer = Healthy;
    int trickleFrom = 1 << 30;
    std::int64_t gapMs = 0;
    std::size_t trickleAfter = 0;
    std::int64_t latencyMs = 1;
    std::int64_t firstLatencyMs = -1;
    std::int64_t nowUs = 0;
    int answers = 0;

  private:
    static constexpr std::int64_t kByteUs = 1042;

    void Schedule(const Bytes& bytes, std::int64_t requestBytes) {
        ++answers;
        const bool trickles = answers >= trickleFrom;
        const std::int64_t latency = answers == 1 && firstLatencyMs >= 0 ? firstLatencyMs
                                                                         : latencyMs;
        std::int64_t at =
            std::max<std::int64_t>(nowUs, arrivals.empty() ? 0 : arrivals.back().first);
        at += requestBytes * kByteUs + (trickles && trickleAfter == 0 ? gapMs : latency) * 1000;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            arrivals.emplace_back(at, bytes[i]);
            at += trickles && i + 1 >= trickleAfter ? gapMs * 1000 : kByteUs;
        }
    }

    std::size_t lineSeen = 0;
    std::deque<std::pair<std::int64_t, std::uint8_t>> arrivals;
};

class AnswerDeadlineTest : public ::testing::Test {
  protected:
    AnswerDeadlineTest() : state(nullptr) {
        state.deviceInfo->familyCode = 128;
        state.deviceInfo->programEnd = 0xFFF;
        state.deviceInfo->programBytesPerAddress = 1;
        state.rangeStart = 0x800;
        state.rangeEnd = 0xFFF;
        state.programSelected = 1;
        family = CreateDeviceFamily(state);
        SetLineBaudRate(9600);
    }

    // A fresh line whose every answer is `latencyMs` late, or whose bytes all come `gapMs`
    // apart when that is set.
    void LineOf(std::int64_t latencyMs, std::int64_t gapMs) {
        transport.Reset();
        if (gapMs > 0) {
            transport.trickleFrom = 1;
            transport.gapMs = gapMs;
        } else {
            transport.latencyMs = latencyMs;
        }
    }

    BootloaderProgrammer& Programmer() {
        programmer = std::make_unique<BootloaderProgrammer>(transport, *family, state, host);
        programmer->SetLineClock([this] { return transport.Now(); });
        return *programmer;
    }

    void Run(int operation) {
        BootloaderProgrammer& p = Programmer();
        if (operation == 0) p.Enable();
        if (operation == 4) p.Read();
        if (operation == 7) p.Erase();
    }

    // The same operation's time on a healthy line, its answers `latencyMs` after their
    // requests (16 ms: a USB adapter's latency timer).
    milliseconds HealthyTime(int operation, std::int64_t latencyMs = 1) {
        TrickleTransport healthy;
        healthy.latencyMs = latencyMs;
        BootloaderProgrammer p(healthy, *family, state, host);
        p.SetLineClock([&healthy] { return healthy.Now(); });
        if (operation == 0) p.Enable();
        if (operation == 4) p.Read();
        if (operation == 7) p.Erase();
        host.output.clear();
        EXPECT_EQ(p.errorCode, 0);
        return healthy.Elapsed();
    }

    ProgrammerState state;
    TrickleTransport transport;
    testing_support::RecordingHost host;
    std::unique_ptr<DeviceFamily> family;
    std::unique_ptr<BootloaderProgrammer> programmer;
};

// What the host is told when a read or an erase meets a line that does not answer in time.
std::vector<Output> ReadFails() {
    return {Message("Reading...."), Line("Program Memory (0x800 - 0xFFF)"),
            Message("Serial Receive Error."), Line("Read failed.")};
}
std::vector<Output> EraseFails() {
    return {Line("Erasing..."), Message("Serial Receive Error."), Line("Error occurred.")};
}

struct TrickleCase {
    const char* name;
    int operation;
    int trickleFrom;
    std::int64_t gapMs;
    std::vector<Output> texts;
};

TEST_F(AnswerDeadlineTest, TricklingAnswerFailsWithinItsDeadline) {
    const std::vector<TrickleCase> cases = {
        {"version answer, a byte every 3 s",
         0,
         1,
         3000,
         {Message("Serial Receive Error."), Message("No Firmware is available.")}},
        {"third read answer, a byte every 3 s",
         4,
         3,
         3000,
         ReadFails()},
        {"read answers, a byte every 30 ms",
         4,
         1,
         30,
         ReadFails()},
        {"fifth acknowledgement, a byte every second",
         7,
         5,
         1000,
         EraseFails()},
    };
    for (const TrickleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const milliseconds healthy = HealthyTime(c.operation);
        transport.Reset();
        transport.trickleFrom = c.trickleFrom;
        transport.gapMs = c.gapMs;
        Run(c.operation);
        EXPECT_EQ(programmer->errorCode, 1);
        EXPECT_EQ(host.output, c.texts);
        EXPECT_EQ(transport.packets.size(), static_cast<std::size_t>(c.trickleFrom))
            << "went on after the late answer";
        // The answers before it and one deadline: the time-out and the answer's wire time.
        EXPECT_LE(transport.Elapsed().count(), (healthy + milliseconds(3500 + 300)).count());
        EXPECT_GE(transport.Elapsed().count(), 3500) << "gave up before the time-out";
        host.output.clear();
    }
}

// A version answer too long to take is skipped to its end within the same deadline: a line
// that sends more than any answer holds and then trickles gets no longer than a silent one.
TEST_F(AnswerDeadlineTest, OverLongVersionAnswerThatTricklesFailsWithinItsDeadline) {
    Bytes answer = {0x00, 0x02, 0x01, 0x00, 0x0A};
    answer.insert(answer.end(), 300, 0x5A);
    transport.Reset();
    transport.answer = [answer](const Bytes&) { return Frame(answer); };
    transport.trickleFrom = 1;
    transport.trickleAfter = 280;  // past what `response` holds, a byte every 3 s
    transport.gapMs = 3000;
    Run(0);
    EXPECT_EQ(programmer->errorCode, 1);
    EXPECT_EQ(host.output, (std::vector<Output>{Message("Serial Receive Error."),
                                                Message("No Firmware is available.")}));
    EXPECT_EQ(state.enabled, 0);
    EXPECT_LE(transport.Elapsed().count(), 3500 + 300);
}

// The deadline is the answer's own, never stretched and never shortened: a read answer whose
// bytes come 26 ms apart is complete in time, one at 30 ms a byte is not (139 bytes against the
// 3.5 s time-out and the 285 ms its 134 data bytes, all escaped, take at 9600 baud).
TEST_F(AnswerDeadlineTest, ReadAnswerDeadlineIsTheTimeOutAndItsOwnWireTime) {
    struct GapCase {
        std::int64_t gapMs;
        bool ok;
    };
    for (const GapCase& c : std::vector<GapCase>{{26, true}, {30, false}}) {
        SCOPED_TRACE(c.gapMs);
        LineOf(0, c.gapMs);
        Run(4);
        if (c.ok) {
            EXPECT_EQ(programmer->errorCode, 0);
            EXPECT_EQ(transport.packets.size(), 16u);
        } else {
            EXPECT_EQ(programmer->errorCode, 1);
            EXPECT_EQ(host.output, ReadFails());
            EXPECT_EQ(transport.packets.size(), 1u);
            EXPECT_LE(transport.Elapsed().count(), 3500 + 285 + 20);
        }
        host.output.clear();
    }
}

struct SlowCase {
    const char* name;
    int operation;
    std::int64_t latencyMs;
    std::int64_t gapMs;
    std::int64_t firstLatencyMs = -1;
};

// Within the bounds nothing fails: a late first answer, an adapter's latency timer on every
// answer, a line somewhat slower than its baud rate.
TEST_F(AnswerDeadlineTest, SlowAnswersWithinTheirDeadlineStillWork) {
    const std::vector<SlowCase> cases = {
        {"version after 3.4 s", 0, 3400, 0},
        {"first read answer after 3.4 s", 4, 1, 0, 3400},
        {"first acknowledgement after 3.4 s", 7, 1, 0, 3400},
        {"read answers 16 ms late", 4, 16, 0},
        {"acknowledgements 16 ms late", 7, 16, 0},
        {"first read answer after 3.4 s, the rest 16 ms late", 4, 16, 0, 3400},
        {"read answers at 2 ms a byte", 4, 0, 2},
        {"acknowledgements at 4 ms a byte", 7, 0, 4},
        // Nothing bounds the operation as a whole: each answer has its own deadline.
        {"every read answer after 3.4 s", 4, 3400, 0},
        {"every acknowledgement after 3.4 s", 7, 3400, 0},
        {"every answer 45 ms late (a radio link)", 4, 45, 0},
        {"every acknowledgement 46 ms late (30 ms rows behind a 16 ms adapter)", 7, 46, 0},
        {"every read answer a byte every 26 ms", 4, 0, 26},
    };
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineOf(c.latencyMs, c.gapMs);
        transport.firstLatencyMs = c.firstLatencyMs;
        Run(c.operation);
        EXPECT_EQ(programmer->errorCode, 0);
        EXPECT_FALSE(host.output.back() == Message("Serial Receive Error."));
        host.output.clear();
    }
}

}  // namespace
}  // namespace engine_test
