// Whole blocks on an open serial line: a packet goes out in one write, a receive takes what is
// waiting and still returns with the first byte to arrive.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tests/transport/pty_pair.h"
#include "transport/serial_port_transport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The steady clock never runs backwards, so setting the system time during a test cannot distort a
// measured wait.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class BlockTransfer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        // KNBOOT_COM1 leads port 1 to the pseudo-terminal, so it must be set before Open(1).
        setenv("KNBOOT_COM1", pty.path.c_str(), 1);
        ASSERT_GE(transport.Open(1), 0);
    }
    void TearDown() override {
        transport.Close();
        unsetenv("KNBOOT_COM1");
    }

    // Members are destroyed in reverse order: the transport goes first, while the pair it was
    // opened on still exists.
    PtyPair pty;
    SerialPortTransport transport{PlaceholderState(), ""};
};

TEST_F(BlockTransfer, WriteBlockSendsEveryByteInOrder) {
    Bytes block(300);
    // The cast keeps the low 8 bits, so i = 37 gives 259 and is stored as 3. As 7 is odd, the
    // pattern repeats only after 256 bytes, and a lost or swapped byte shows up in the comparison.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(transport.WriteBlock(block.data(), static_cast<int>(block.size())), 300);
    EXPECT_EQ(pty.Receive(300, 2000), block);
    // Nothing may follow the block; a byte sent twice would turn up here.
    EXPECT_TRUE(pty.Receive(1, 50).empty());
}

TEST_F(BlockTransfer, ReadAvailableTakesWhatIsWaitingUpToItsCapacity) {
    const Bytes sent = {0x0F, 0x0F, 0x01, 0x05, 0x04, 0xFA, 0x04, 0x11, 0x22, 0x33};
    pty.Send(sent);
    // All ten bytes must be in the terminal's queue before the first read, which could otherwise
    // return fewer than the four it has room for.
    ASSERT_TRUE(pty.SlaveHolds(static_cast<int>(sent.size()), 10000));
    std::uint8_t buffer[64] = {};
    ASSERT_EQ(transport.ReadAvailable(buffer, 4), 4);
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(sent.begin(), sent.begin() + 4));
    // Ten bytes sent less the four taken leave six. The call has room for 64 and must come back
    // without waiting for more.
    ASSERT_EQ(transport.ReadAvailable(buffer, 64), 6);
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(sent.begin() + 4, sent.end()));
}

TEST_F(BlockTransfer, ReadAvailableReturnsWithTheFirstBytesToArrive) {
    transport.readTimeout = kLongReadTimeout;
    const LateSender sender(pty, {0x77, 0x78}, 300);
    ASSERT_TRUE(sender.started());
    std::uint8_t buffer[64] = {};
    const auto start = Clock::now();
    const int got = transport.ReadAvailable(buffer, 64);
    // One byte is enough here: the read may return before the second is in.
    ASSERT_GE(got, 1);
    EXPECT_LT(SecondsSince(start), kLongReadTimeout / 1000.0)
        << "the read waited to fill its buffer";
    EXPECT_EQ(buffer[0], 0x77);
}

// The engine's deadline shortens the wait of one read; it never lengthens it.
TEST_F(BlockTransfer, ReadAvailableWithinWaitsNoLongerThanAskedOrTheTimeOut) {
    std::uint8_t buffer[64] = {};
    auto start = Clock::now();
    EXPECT_EQ(transport.ReadAvailableWithin(buffer, 64, 300), 0);
    double waited = SecondsSince(start);
    // The lower bound sits a little under the 300 ms asked for. The upper one is below the default
    // time-out, which the silent-line test of SerialLine expects to exceed 3.2 s.
    EXPECT_GT(waited, 0.25);
    EXPECT_LT(waited, 2.0) << "waited out the read time-out instead";

    // Now the limits are swapped: the transport's own 200 ms is shorter than the 60 s asked for
    // and has to win.
    transport.readTimeout = 200;
    start = Clock::now();
    EXPECT_EQ(transport.ReadAvailableWithin(buffer, 64, 60000), 0);
    EXPECT_LT(SecondsSince(start), 5.0);

    // Bytes that come within the wait are taken as by ReadAvailable, as soon as they are in.
    transport.readTimeout = kLongReadTimeout;
    pty.Send({0x41, 0x42});
    EXPECT_EQ(transport.ReadAvailableWithin(buffer, 64, kLongReadTimeout), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x41, 0x42}));
}

TEST_F(BlockTransfer, FailuresOfBlockTransfers) {
    transport.readTimeout = kLongReadTimeout;
    pty.HangUp();
    std::uint8_t buffer[8] = {};
    const auto start = Clock::now();
    // A lost line gives -1, which callers can tell from the 0 of a time-out.
    EXPECT_EQ(transport.ReadAvailable(buffer, 8), -1);
    EXPECT_LT(SecondsSince(start), kLongReadTimeout / 1000.0) << "the read waited out its time-out";
    EXPECT_LT(transport.WriteBlock(buffer, 8), 8);

    // With the port closed, a write reports no bytes taken and a read reports an error. TearDown
    // closes the transport once more, so a second Close has to be harmless.
    transport.Close();
    EXPECT_EQ(transport.WriteBlock(buffer, 8), 0);
    EXPECT_EQ(transport.ReadAvailable(buffer, 8), -1);
}

}  // namespace
