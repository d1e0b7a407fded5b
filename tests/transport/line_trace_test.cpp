// The trace of the line's traffic named by KNBOOT_TRACE.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/transport/pty_pair.h"
#include "transport/serial_port_transport.h"

namespace {

// Gives each test its own pseudo-terminal and an empty trace file. KNBOOT_TRACE is left to the
// tests, which set it before they build a transport; TearDown clears it so that later tests run
// untraced.
class LineTraceFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        setenv("KNBOOT_COM1", pty.path.c_str(), 1);
        // mkstemp replaces the X's in tracePath itself, so from here on the array holds the real
        // name. Only the file is wanted, not the descriptor.
        const int fd = mkstemp(tracePath);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override {
        unsetenv("KNBOOT_COM1");
        unsetenv("KNBOOT_TRACE");
        unlink(tracePath);
    }

    // A file that cannot be read gives an empty list, which callers see as missing lines.
    std::vector<std::string> Lines() const {
        std::ifstream in(tracePath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The byte lines of the trace, without their timestamps, which must not go backwards.
    std::vector<std::string> Traffic() const {
        // Group 1 is the timestamp and group 2 the direction with its bytes: "12.000345 TX 0F 04"
        // gives 12.000345 and "TX 0F 04".
        const std::regex byteLine(R"(([0-9]+\.[0-9]{6}) ((TX|RX)( [0-9A-F]{2})+))");
        std::vector<std::string> traffic;
        double previous = 0;
        for (const std::string& line : Lines()) {
            std::smatch match;
            // Other lines, such as "earlier run" or a note, do not match and are passed over;
            // their timestamps go unchecked.
            if (!std::regex_match(line, match, byteLine)) continue;
            const double stamp = std::stod(match[1]);
            // Equal stamps are accepted, since two lines may fall within the same microsecond.
            EXPECT_GE(stamp, previous) << line;
            previous = stamp;
            traffic.push_back(match[2]);
        }
        return traffic;
    }

    PtyPair pty;
    char tracePath[32] = "/tmp/knboot-trace-XXXXXX";
};

// Bytes of one direction share a line when they come within the trace's pause (50 ms) of each
// other. A busy machine may stop the test that long between two calls; such an attempt shows
// nothing about the trace and is made again.
class Calls {
public:
    template <class Call>
    void operator()(Call call) {
        // The clock is read on both sides of the call, so the span encloses whatever moment the
        // transport took for its bytes.
        const auto start = Clock::now();
        call();
        spans_.push_back({start, Clock::now()});
    }
    // Calls first..last came so close that no pause of the trace can lie between them.
    bool Close(std::size_t first, std::size_t last) const {
        for (std::size_t i = first; i < last; ++i) {
            // Measured from the start of one call to the end of the next, which is the longest the
            // two transfers can lie apart. With calls at 0 to 10 ms and 30 to 52 ms the result is
            // 52 ms, so the pair is rejected although the gap between them was only 20 ms. `last`
            // must be the index of a recorded call.
            if (spans_[i + 1].second - spans_[i].first >= std::chrono::milliseconds(50)) {
                return false;
            }
        }
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans_;
};

// Bounds the repeats, so a machine that is always busy ends in a failed assertion and not in an
// endless loop.
constexpr int kAttempts = 20;

TEST_F(LineTraceFile, BytesAreAppendedGroupedByDirection) {
    setenv("KNBOOT_TRACE", tracePath, 1);
    bool unpaused = false;
    for (int attempt = 0; attempt < kAttempts && !unpaused; ++attempt) {
        // Truncates what the previous attempt left and puts one line there, which must survive if
        // the trace appends. The temporary stream is closed at the end of the statement, before
        // the transport exists.
        std::ofstream(tracePath) << "earlier run\n";
        SerialPortTransport transport(PlaceholderState(), "");
        ASSERT_GE(transport.Open(1), 0);
        Calls calls;
        for (int value : {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}) {
            // These are calls 0 to 5. ASSERT_EQ leaves only the lambda, so after a failure the
            // loop goes on, but the test is still marked failed.
            calls([&] { ASSERT_EQ(transport.WriteByte(value), 1); });
        }
        pty.Send({0x01, 0x02});
        // Both bytes must be waiting, or a read could be held up and stretch the span between
        // calls 6 and 7.
        ASSERT_TRUE(pty.SlaveHolds(2, 10000));
        std::uint8_t byte;
        calls([&] { ASSERT_EQ(transport.ReadByte(&byte), 1); });
        calls([&] { ASSERT_EQ(transport.ReadByte(&byte), 1); });
        // The change of direction alone has to start a new line here, so the time of this call is
        // not recorded.
        ASSERT_EQ(transport.WriteByte(0x03), 1);
        // Three times the 50 ms pause, so the next byte needs a line of its own although the
        // direction stays the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_EQ(transport.WriteByte(0x04), 1);
        transport.Close();
        // Calls 5 and 6 are not compared: a write followed by a read changes lines however close
        // they come.
        unpaused = calls.Close(0, 5) && calls.Close(6, 7);
    }
    ASSERT_TRUE(unpaused) << "paused between calls in each of " << kAttempts << " attempts";

    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "earlier run");
    const std::vector<std::string> expected = {"TX 0F 0F 00 02 FE 04", "RX 01 02", "TX 03",
                                               "TX 04"};
    EXPECT_EQ(Traffic(), expected);
}

TEST_F(LineTraceFile, BlockTransfersShowEveryByte) {
    setenv("KNBOOT_TRACE", tracePath, 1);
    bool unpaused = false;
    for (int attempt = 0; attempt < kAttempts && !unpaused; ++attempt) {
        std::ofstream(tracePath, std::ios::trunc).flush();
        SerialPortTransport transport(PlaceholderState(), "");
        ASSERT_GE(transport.Open(1), 0);
        const std::uint8_t packet[] = {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04};
        // The packet goes out in one call, so its line does not depend on timing; only the two
        // reads below are recorded.
        ASSERT_EQ(transport.WriteBlock(packet, 6), 6);
        pty.Send({0x01, 0x02, 0x03});
        ASSERT_TRUE(pty.SlaveHolds(3, 10000));
        std::uint8_t bytes[8];
        Calls calls;
        // Room for two leaves 03 to the second read. The trace must still join both reads into one
        // RX line.
        calls([&] { ASSERT_EQ(transport.ReadAvailable(bytes, 2), 2); });
        calls([&] { ASSERT_EQ(transport.ReadAvailable(bytes, 8), 1); });
        transport.Close();
        unpaused = calls.Close(0, 1);
    }
    ASSERT_TRUE(unpaused) << "paused between calls in each of " << kAttempts << " attempts";

    const std::vector<std::string> expected = {"TX 0F 0F 00 02 FE 04", "RX 01 02 03"};
    EXPECT_EQ(Traffic(), expected);
}

// The engine's notes (such as the header of an answer that belongs to another request) stand
// on lines of their own, in order with the traffic.
TEST_F(LineTraceFile, NotesOfTheEngineStandBetweenTheBytes) {
    // No repeated attempts are needed: the note and the change of direction separate the lines,
    // whatever the timing.
    setenv("KNBOOT_TRACE", tracePath, 1);
    SerialPortTransport transport(PlaceholderState(), "");
    ASSERT_GE(transport.Open(1), 0);
    pty.Send({0x01, 0x80});
    ASSERT_TRUE(pty.SlaveReadable(1000));
    std::uint8_t bytes[8];
    ASSERT_EQ(transport.ReadAvailable(bytes, 8), 2);
    transport.TraceNote("answer header 01 80 80 08 00 to request 01 80 00 08 00");
    ASSERT_EQ(transport.WriteByte(0x55), 1);
    transport.Close();

    std::vector<std::string> tail;
    for (const std::string& line : Lines()) {
        const std::size_t space = line.find(' ');
        // Keeps lines whose text after the timestamp starts with TX or RX. The note passes too,
        // because the trace is expected to put "RX" before the text given to TraceNote.
        if (space != std::string::npos && line.compare(space + 1, 2, "TX") != 0 &&
            line.compare(space + 1, 2, "RX") != 0) {
            continue;
        }
        // Cuts the timestamp off: "12.000345 TX 55" becomes "TX 55". A line without a space has no
        // text to compare and is dropped.
        if (space != std::string::npos) tail.push_back(line.substr(space + 1));
    }
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "RX 01 80", "RX answer header 01 80 80 08 00 to request 01 80 00 08 00",
                        "TX 55"}));
}

TEST_F(LineTraceFile, TraceThatCannotBeOpenedIsIgnored) {
    // One path lies in a directory that does not exist, the other is itself a directory; neither
    // can be opened as a file for writing. The port must work as if no trace had been asked for.
    for (const char* path : {"/nonexistent/knboot-trace", "/tmp"}) {
        SCOPED_TRACE(path);
        setenv("KNBOOT_TRACE", path, 1);
        SerialPortTransport transport(PlaceholderState(), "");
        ASSERT_GE(transport.Open(1), 0);
        EXPECT_EQ(transport.WriteByte(0x55), 1);
        EXPECT_EQ(pty.Receive(1, 1000), std::vector<std::uint8_t>{0x55});
        EXPECT_TRUE(pty.Receive(1, 50).empty());
        EXPECT_EQ(transport.Close(), 0);
    }
}

}  // namespace
