// Bytes on an open serial line: values, time-outs, failures and line settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tests/transport/line_baud_probe.h"
#include "tests/transport/pty_pair.h"
#include "transport/baud_rate.h"
#include "transport/serial_port_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Before any test changes it.
const std::int32_t baudAtLoad = LineBaudRate();

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class SerialLine : public testing::Test {
protected:
    // Port 1 is led to the slave's path by this variable, so it has to be set before a test calls
    // Open(1). A failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        setenv("KNBOOT_COM1", pty.path.c_str(), 1);
    }
    // Runs after failed tests too. The baud rate is shared by the whole process, so it goes back
    // to 9600 for the next test; the Close may be a second one, as some tests close the port
    // themselves.
    void TearDown() override {
        transport.Close();
        unsetenv("KNBOOT_COM1");
        SetLineBaudRate(9600);
    }

    // Declared before the transport, so it is destroyed after it and the line outlives its user.
    PtyPair pty;
    SerialPortTransport transport{PlaceholderState(), ""};
};

TEST_F(SerialLine, EveryByteValuePassesUnchangedBothWays) {
    ASSERT_GE(transport.Open(1), 0);
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);

    for (int value : all) ASSERT_EQ(transport.WriteByte(value), 1) << value;
    EXPECT_EQ(pty.Receive(256, 2000), all);
    // A terminal that still processed output would send 0x0A as two bytes; the surplus would show
    // up here.
    EXPECT_TRUE(pty.Receive(1, 50).empty());

    pty.Send(all);
    std::vector<std::uint8_t> received;
    for (int i = 0; i < 256; ++i) {
        std::uint8_t byte = 0;
        // Stops at the first miss, so a lost byte costs one time-out and the comparison below
        // shows how far the bytes came.
        if (transport.ReadByte(&byte) != 1) break;
        received.push_back(byte);
    }
    EXPECT_EQ(received, all);
    EXPECT_TRUE(pty.Receive(1, 200).empty()) << "the line echoed what it received";
}

TEST_F(SerialLine, OnlyTheLowEightBitsOfAValueAreSent) {
    ASSERT_GE(transport.Open(1), 0);
    // Values outside a byte are cut, not refused: 0x7A5 goes out as 0xA5, and 0x100 still sends a
    // zero byte.
    const struct {
        int value;
        std::uint8_t sent;
    } cases[] = {{0x1FF, 0xFF}, {0x100, 0x00}, {-1, 0xFF}, {0x7A5, 0xA5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(transport.WriteByte(c.value), 1);
        EXPECT_EQ(pty.Receive(1, 1000), std::vector<std::uint8_t>{c.sent});
        EXPECT_TRUE(pty.Receive(1, 50).empty());
    }
}

TEST_F(SerialLine, SilentLineReturnsNothingAfterTheReadTimeout) {
    ASSERT_GE(transport.Open(1), 0);
    std::uint8_t byte = 0xA5;
    // Taken before the clock starts, so that queueing during the read is covered. With 6.0 s
    // waited and 1.5 s of it queued, 4.5 s count against the limit of 5.0.
    const double queuedBefore = SecondsQueued();
    const auto start = Clock::now();
    EXPECT_EQ(transport.ReadByte(&byte), 0);
    const double waited = SecondsSince(start);
    EXPECT_GT(waited, 3.2);
    // Time spent waiting for a processor once the time-out had passed is the machine's.
    EXPECT_LT(waited - (SecondsQueued() - queuedBefore), 5.0) << waited << " s in all";
    EXPECT_EQ(byte, 0xA5) << "a time-out stored a byte";
}

TEST_F(SerialLine, ByteAlreadyWaitingIsReturnedAtOnce) {
    transport.readTimeout = kLongReadTimeout;
    ASSERT_GE(transport.Open(1), 0);
    pty.Send({0x5A});
    // Makes sure the byte has arrived before the read starts; otherwise this would test a byte
    // arriving during the wait.
    ASSERT_TRUE(pty.SlaveReadable(1000));
    std::uint8_t byte = 0;
    const auto start = Clock::now();
    EXPECT_EQ(transport.ReadByte(&byte), 1);
    EXPECT_LT(SecondsSince(start), kLongReadTimeout / 1000.0) << "the read waited out its time-out";
    EXPECT_EQ(byte, 0x5A);
}

TEST_F(SerialLine, ByteArrivingDuringTheWaitEndsItAtOnce) {
    transport.readTimeout = kLongReadTimeout;
    ASSERT_GE(transport.Open(1), 0);
    const LateSender sender(pty, {0x77}, 300);
    // Without the child nothing would ever arrive, and the read below would sit out the full two
    // minutes.
    ASSERT_TRUE(sender.started());
    std::uint8_t byte = 0;
    const auto start = Clock::now();
    EXPECT_EQ(transport.ReadByte(&byte), 1);
    EXPECT_LT(SecondsSince(start), kLongReadTimeout / 1000.0) << "the read waited out its time-out";
    EXPECT_EQ(byte, 0x77);
}

TEST_F(SerialLine, HungUpLineFailsReadsAndWritesAtOnce) {
    transport.readTimeout = kLongReadTimeout;
    ASSERT_GE(transport.Open(1), 0);
    pty.HangUp();
    std::uint8_t byte = 0xA5;
    const auto start = Clock::now();
    // -1 tells a dead line from a silent one, which gives 0. A write reports the same loss as 0
    // bytes sent, and Close still succeeds.
    EXPECT_EQ(transport.ReadByte(&byte), -1);
    EXPECT_LT(SecondsSince(start), kLongReadTimeout / 1000.0) << "the read waited out its time-out";
    EXPECT_EQ(transport.WriteByte(0x55), 0);
    EXPECT_EQ(transport.Close(), 0);
}

TEST_F(SerialLine, InputFromBeforeTheOpenIsDiscarded) {
    // In canonical mode, bytes without a line end do not count as readable, and with IXON set 0x11
    // would be swallowed as a flow control character. Raw mode lets both bytes wait in the queue
    // before the open.
    termios raw;
    ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &raw), 0);
    pty.Send({0x11, 0x22});
    ASSERT_TRUE(pty.SlaveReadable(1000));

    ASSERT_GE(transport.Open(1), 0);
    pty.Send({0x33});
    std::uint8_t byte = 0;
    // The first byte read decides: 0x11 here would mean that the old input survived the open.
    EXPECT_EQ(transport.ReadByte(&byte), 1);
    EXPECT_EQ(byte, 0x33);
}

TEST_F(SerialLine, LineIsRawOneStopBitWithoutFlowControl) {
    // Start from a line set up the opposite way, so that nothing passes by default. A
    // pseudo-terminal always reports 8 data bits without parity, so those are not checked here.
    const tcflag_t cflags = CSTOPB | CRTSCTS;
    const tcflag_t iflags = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK;
    const tcflag_t lflags = ICANON | ECHO | ISIG | IEXTEN;
    termios dirty;
    ASSERT_EQ(tcgetattr(pty.slave, &dirty), 0);
    dirty.c_cflag = (dirty.c_cflag & ~(CLOCAL | CREAD)) | cflags;
    dirty.c_iflag |= iflags;
    dirty.c_oflag |= OPOST | ONLCR;
    dirty.c_lflag |= lflags;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &dirty), 0);
    // tcsetattr reports success even if it applied only some of the changes, so the settings are
    // read back. CLOCAL is in the mask but not in the expected value, which proves it was cleared.
    ASSERT_EQ(tcgetattr(pty.slave, &dirty), 0);
    ASSERT_EQ(dirty.c_cflag & (cflags | CLOCAL), cflags);
    ASSERT_EQ(dirty.c_iflag & iflags, iflags);
    ASSERT_EQ(dirty.c_lflag & lflags, lflags);

    ASSERT_GE(transport.Open(1), 0);
    termios line;
    // Settings belong to the terminal, not to a descriptor, so the test's own slave descriptor
    // shows what the transport set.
    ASSERT_EQ(tcgetattr(pty.slave, &line), 0);
    EXPECT_EQ(line.c_cflag & cflags, 0u);
    EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(line.c_iflag & iflags, 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & lflags, 0u);
}

TEST_F(SerialLine, BaudRateIsTakenAtEachOpen) {
    if (LineOutputBaud(pty.slave) < 0) GTEST_SKIP() << "the system does not report line rates";
    EXPECT_EQ(baudAtLoad, 9600);

    ASSERT_GE(transport.Open(1), 0);
    EXPECT_EQ(LineOutputBaud(pty.slave), 9600);
    // Set while the port is open: the line must stay at 9600 until the next Open, which the first
    // case below then finds at 19200.
    SetLineBaudRate(19200);
    EXPECT_EQ(LineOutputBaud(pty.slave), 9600) << "an open port changed its rate";
    transport.Close();

    // 56000 has no termios speed constant, so it only comes out right if the rate is set as a
    // custom number and not rounded to a neighbour such as 57600.
    const struct {
        std::int32_t baud;
        long line;
    } cases[] = {{19200, 19200}, {4800, 4800}, {57600, 57600}, {56000, 56000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        SetLineBaudRate(c.baud);
        ASSERT_GE(transport.Open(1), 0);
        EXPECT_EQ(LineOutputBaud(pty.slave), c.line);
        transport.Close();
    }
}

}  // namespace
