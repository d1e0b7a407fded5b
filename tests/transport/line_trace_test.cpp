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

class LineTraceFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        setenv("KNBOOT_COM1", pty.path.c_str(), 1);
        const int fd = mkstemp(tracePath);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override {
        unsetenv("KNBOOT_COM1");
        unsetenv("KNBOOT_TRACE");
        unlink(tracePath);
    }

    std::vector<std::string> Lines() const {
        std::ifstream in(tracePath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The byte lines of the trace, without their timestamps, which must not go backwards.
    std::vector<std::string> Traffic() const {
        const std::regex byteLine(R"(([0-9]+\.[0-9]{6}) ((TX|RX)( [0-9A-F]{2})+))");
        std::vector<std::string> traffic;
        double previous = 0;
        for (const std::string& line : Lines()) {
            std::smatch match;
            if (!std::regex_match(line, match, byteLine)) continue;
            const double stamp = std::stod(match[1]);
            EXPECT_GE(stamp, previous) << line;
            previous = stamp;
            traffic.push_back(match[2]);
        }
        return traffic;
    }

    PtyPair pty;
    char tracePath[32] = "/tmp/knboot-trace-XXXXXX";
};

TEST_F(LineTraceFile, BytesAreAppendedGroupedByDirection) {
    std::ofstream(tracePath) << "earlier run\n";
    setenv("KNBOOT_TRACE", tracePath, 1);
    SerialPortTransport transport(PlaceholderState(), "");
    ASSERT_GE(transport.Open(1), 0);
    for (int value : {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}) ASSERT_EQ(transport.WriteByte(value), 1);
    pty.Send({0x01, 0x02});
    std::uint8_t byte;
    ASSERT_EQ(transport.ReadByte(&byte), 1);
    ASSERT_EQ(transport.ReadByte(&byte), 1);
    ASSERT_EQ(transport.WriteByte(0x03), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(transport.WriteByte(0x04), 1);
    transport.Close();

    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "earlier run");
    const std::vector<std::string> expected = {"TX 0F 0F 00 02 FE 04", "RX 01 02", "TX 03",
                                               "TX 04"};
    EXPECT_EQ(Traffic(), expected);
}

TEST_F(LineTraceFile, BlockTransfersShowEveryByte) {
    setenv("KNBOOT_TRACE", tracePath, 1);
    SerialPortTransport transport(PlaceholderState(), "");
    ASSERT_GE(transport.Open(1), 0);
    const std::uint8_t packet[] = {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04};
    ASSERT_EQ(transport.WriteBlock(packet, 6), 6);
    pty.Send({0x01, 0x02, 0x03});
    ASSERT_TRUE(pty.SlaveReadable(1000));
    std::uint8_t bytes[8];
    ASSERT_EQ(transport.ReadAvailable(bytes, 2), 2);
    ASSERT_EQ(transport.ReadAvailable(bytes, 8), 1);
    transport.Close();

    const std::vector<std::string> expected = {"TX 0F 0F 00 02 FE 04", "RX 01 02 03"};
    EXPECT_EQ(Traffic(), expected);
}

// The engine's notes (such as the header of an answer that belongs to another request) stand
// on lines of their own, in order with the traffic.
TEST_F(LineTraceFile, NotesOfTheEngineStandBetweenTheBytes) {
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
        if (space != std::string::npos && line.compare(space + 1, 2, "TX") != 0 &&
            line.compare(space + 1, 2, "RX") != 0) {
            continue;
        }
        if (space != std::string::npos) tail.push_back(line.substr(space + 1));
    }
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "RX 01 80", "RX answer header 01 80 80 08 00 to request 01 80 00 08 00",
                        "TX 55"}));
}

TEST_F(LineTraceFile, TraceThatCannotBeOpenedIsIgnored) {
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
