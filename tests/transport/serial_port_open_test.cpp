// Opening and closing the serial port: which devices are accepted, and a port held by another.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/transport/pty_pair.h"
#include "transport/serial_port_transport.h"

namespace {

// Runs the serial transport against a pseudo-terminal in place of a hardware port. Open(n) finds
// its device through the environment variable KNBOOT_COM<n>, so a test picks the device by setting
// that variable before it calls Open. The fixture points KNBOOT_COM1 at the pty beforehand and
// clears the variables afterwards, because they belong to the whole process. Tests of refused
// opens look at portHandle as well as the -1 result, and where a leak matters they compare
// descriptor counts.
class SerialPortOpen : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        setenv("KNBOOT_COM1", pty.path.c_str(), 1);
    }
    void TearDown() override {
        // Covers 0 and 6 too, which the out-of-range test sets; unsetting a variable that does not
        // exist does no harm.
        for (int n = 0; n <= 6; ++n) unsetenv(("KNBOOT_COM" + std::to_string(n)).c_str());
    }

    PtyPair pty;
};

TEST_F(SerialPortOpen, EveryPortNumberFromOneToFiveOpensTheDeviceItsVariableNames) {
    // Drops the variable from SetUp, so that in each pass only the one for n is set and an Open
    // that read another number's variable would find nothing.
    unsetenv("KNBOOT_COM1");
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const std::string variable = "KNBOOT_COM" + std::to_string(n);
        setenv(variable.c_str(), pty.path.c_str(), 1);
        SerialPortTransport transport(PlaceholderState(), "");
        const int handle = transport.Open(n);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(transport.portHandle, handle);
        // The byte differs per port, 0x43 for n = 3, so a byte left over from an earlier pass
        // cannot match.
        EXPECT_EQ(transport.WriteByte(0x40 + n), 1);
        EXPECT_EQ(pty.Receive(1, 1000), std::vector<std::uint8_t>{std::uint8_t(0x40 + n)});
        EXPECT_TRUE(pty.Receive(1, 50).empty());
        EXPECT_EQ(transport.Close(), 0);
        EXPECT_EQ(transport.portHandle, SerialPortTransport::kNoPort);
        unsetenv(variable.c_str());
    }
}

TEST_F(SerialPortOpen, PortNumbersOutsideOneToFiveFail) {
    // Both variables name a working device, so the refusal has to come from the number itself.
    setenv("KNBOOT_COM0", pty.path.c_str(), 1);
    setenv("KNBOOT_COM6", pty.path.c_str(), 1);
    SerialPortTransport transport(PlaceholderState(), "");
    for (int n : {0, 6, -1, 255}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(transport.Open(n), -1);
        EXPECT_EQ(transport.portHandle, SerialPortTransport::kNoPort);
    }
}

TEST_F(SerialPortOpen, PathsThatAreNoSerialPortFailAndLeaveNothingOpen) {
    char file[] = "/tmp/knboot-regular-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    char directory[] = "/tmp/knboot-dir-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);

    // /dev/null can be opened but is not a terminal, so a successful open alone must not be
    // enough.
    for (const char* path : {"/nonexistent/ttyKN0", static_cast<const char*>(file),
                             static_cast<const char*>(directory), "/dev/null"}) {
        SCOPED_TRACE(path);
        setenv("KNBOOT_COM1", path, 1);
        SerialPortTransport transport(PlaceholderState(), "");
        const int descriptors = OpenDescriptorCount();
        EXPECT_EQ(transport.Open(1), -1);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        EXPECT_EQ(transport.portHandle, SerialPortTransport::kNoPort);
        EXPECT_EQ(transport.WriteByte(0x55), 0);
        // A failed read must leave the caller's byte as it was, hence a recognisable start value.
        std::uint8_t byte = 0xA5;
        EXPECT_EQ(transport.ReadByte(&byte), -1);
        EXPECT_EQ(byte, 0xA5);
        EXPECT_EQ(transport.Close(), 0);
    }
    unlink(file);
    rmdir(directory);
}

TEST_F(SerialPortOpen, TransportWithNothingOpenMovesNoBytes) {
    SerialPortTransport transport(PlaceholderState(), "");
    EXPECT_EQ(transport.portHandle, SerialPortTransport::kNoPort);
    EXPECT_EQ(transport.readTimeout, 3500u);
    EXPECT_EQ(transport.Close(), 0);
    EXPECT_EQ(transport.WriteByte(0x55), 0);
    std::uint8_t byte = 0xA5;
    EXPECT_EQ(transport.ReadByte(&byte), -1);
    EXPECT_EQ(byte, 0xA5);
    EXPECT_EQ(transport.Close(), 0);
}

// Runs in a child process; 0 means the open was refused.
int OpenFirstPort() {
    SerialPortTransport transport(PlaceholderState(), "");
    return transport.Open(1) == -1 ? 0 : 1;
}

TEST_F(SerialPortOpen, PortInUseFailsUntilItsHolderCloses) {
    SerialPortTransport holder(PlaceholderState(), "");
    SerialPortTransport other(PlaceholderState(), "");
    ASSERT_GE(holder.Open(1), 0);

    EXPECT_EQ(other.Open(1), -1);
    EXPECT_EQ(other.portHandle, SerialPortTransport::kNoPort);
    EXPECT_EQ(RunInChild(OpenFirstPort), 0) << "another process opened the port in use";

    EXPECT_EQ(holder.Close(), 0);
    EXPECT_GE(other.Open(1), 0);
    // Now it is the second transport that keeps the child out.
    EXPECT_EQ(RunInChild(OpenFirstPort), 0);
}

TEST_F(SerialPortOpen, OpenOfAnOpenTransportReplacesItsPort) {
    SerialPortTransport transport(PlaceholderState(), "");
    ASSERT_GE(transport.Open(1), 0);
    // A first descriptor left open by the second Open would raise this count by one.
    const int descriptors = OpenDescriptorCount();
    EXPECT_GE(transport.Open(1), 0);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

}  // namespace
