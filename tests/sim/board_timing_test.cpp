// Line and flash timing: lower bounds from the bit times and latencies. A busy machine only
// adds to them.
#include <gtest/gtest.h>

#include "line_peer.h"

namespace simtest {
namespace {

std::chrono::milliseconds Timed(RunningBoard& running, const Bytes& command, Bytes& answer) {
    const auto start = std::chrono::steady_clock::now();
    answer = running.line->Exchange(command, 30s);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

TEST(Timing, BaudRateFlashAndAdapterLatency) {
    struct Case {
        const char* what;
        sim::BoardOptions options;
        Bytes command;
        std::chrono::milliseconds least;
    };
    sim::BoardOptions baud9600, flash, adapter;
    baud9600.line.baud = 9600;
    flash.flash.eraseRow = std::chrono::milliseconds(250);
    adapter.line.adapterLatency = std::chrono::milliseconds(150);
    const Case cases[] = {
        // 9 bytes in, 5 + 128 + 1 data bytes (and their framing) out: 147 bytes of 1.04 ms.
        {"block read at 9600 baud", baud9600, {0x01, 0x80, 0x00, 0x08, 0x00}, 150ms},
        {"erase with a 250 ms row", flash, {0x03, 0x40, 0x00, 0x08, 0x00}, 245ms},
        {"answer behind a 150 ms adapter", adapter, {0x00, 0x02}, 145ms},
    };
    for (const Case& c : cases) {
        RunningBoard running(TestLayout(), c.options);
        Bytes answer;
        const auto took = Timed(running, c.command, answer);
        Bytes data;
        EXPECT_TRUE(Unframe(answer, data)) << c.what << ": " << Hex(answer);
        EXPECT_GE(took, c.least) << c.what;
    }
}

// Like a UART's receive FIFO, the line hands an answer over a few bytes at a time rather than
// in one wake-up per byte, which sixteen boards on two CPUs cannot afford; but no byte may reach
// the programmer before its bit times have passed, also when the last stretch before each is
// waited out on the clock.
TEST(Timing, AnswersComeInBurstsButNoByteBeforeItsTime) {
    struct Case {
        int baud;
        std::chrono::microseconds spin;
    };
    for (const Case c : {Case{57600, 0us}, Case{115200, 0us}, Case{57600, 500us}}) {
        const int baud = c.baud;
        sim::BoardOptions options;
        options.line.baud = baud;
        options.line.spin = c.spin;
        RunningBoard running(TestLayout(), options);
        const Bytes command = Frame({0x01, 0x80, 0x00, 0x08, 0x00});
        // The answer's framing: two start bytes, five header bytes, 128 data bytes, the
        // checksum and the end byte, none of which need escaping in an erased block.
        const std::size_t answerBytes = 2 + 5 + 128 + 1 + 1;
        const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
        const auto sent = std::chrono::steady_clock::now();
        running.line->Send(command);
        const auto pieces = running.line->ReadPieces(answerBytes);
        std::size_t got = 0;
        for (const auto& piece : pieces) {
            got += piece.bytes.size();
            EXPECT_GE(piece.at - sent, byteTime * static_cast<long>(command.size() + got))
                << baud << " baud: byte " << got << " of the answer came early";
        }
        ASSERT_EQ(got, answerBytes) << baud << " baud";
        EXPECT_LE(pieces.size(), answerBytes / 4) << baud << " baud: handed over byte by byte";
    }
}

TEST(Timing, CountersAddUpBytesAndModelledFlashTime) {
    sim::BoardOptions options;
    options.flash = sim::DefaultFlashLatencies();
    RunningBoard running(TestLayout(), options);
    running.line->Exchange({0x00, 0x02});                                            // 6 in, 9 out
    running.line->Exchange({0x03, 0x40, 0x00, 0x08, 0x00});                          // 9 in, 5 out
    running.line->Exchange({0x05, 0x08, 0x10, 0x00, 0x00, 1, 1, 1, 1, 1, 1, 1, 1});  // 18, 6
    const sim::TrafficCounters counters = running.board.Counters();
    EXPECT_EQ(counters.bytesReceived, 6u + 9u + 18u);
    EXPECT_EQ(counters.bytesSent, 9u + 5u + 6u);
    EXPECT_EQ(counters.packetsReceived, 3u);
    EXPECT_EQ(counters.answersSent, 3u);
    EXPECT_EQ(counters.flashBusy, std::chrono::milliseconds(2 + 8 * 4));
}

}  // namespace
}  // namespace simtest
