// The programmer's serial port transport against the simulated board: one session of the
// commands, framed by hand, one byte per call as the transport moves them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "line_peer.h"
#include "transport/serial_port_transport.h"

namespace simtest {
namespace {

// The transport keeps no use of the state block it is given.
ProgrammerState& UnusedState() {
    alignas(16) static unsigned char storage[16];
    return *reinterpret_cast<ProgrammerState*>(storage);
}

class TransportSession {
  public:
    explicit TransportSession(SerialPortTransport& transport) : transport_(transport) {}

    bool Send(const Bytes& line) {
        for (std::uint8_t byte : line) {
            if (transport_.WriteByte(byte) != 1) return false;
        }
        return true;
    }
    // Up to and including the ETX that ends a packet; stops at the first failed read.
    Bytes Receive() {
        Bytes line;
        bool escaped = false;
        std::uint8_t byte = 0;
        while (transport_.ReadByte(&byte) == 1) {
            line.push_back(byte);
            if (line.size() <= 2) continue;
            if (escaped) {
                escaped = false;
            } else if (byte == 0x05) {
                escaped = true;
            } else if (byte == 0x04) {
                break;
            }
        }
        return line;
    }

  private:
    SerialPortTransport& transport_;
};

TEST(SerialTransport, VersionEraseWriteAndReadAgainstTheBoard) {
    RunningBoard running(TestLayout(176));
    running.line.reset();
    ASSERT_EQ(setenv("KNBOOT_COM3", running.board.PortPath().c_str(), 1), 0);
    SerialPortTransport transport(UnusedState(), "");
    ASSERT_GE(transport.Open(3), 0);
    TransportSession session(transport);

    ASSERT_TRUE(session.Send({0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}));
    EXPECT_EQ(Hex(session.Receive()), "0F 0F 00 02 01 00 0A F3 04");
    ASSERT_TRUE(session.Send({0x0F, 0x0F, 0x03, 0x40, 0x00, 0x08, 0x00, 0xB5, 0x04}));
    EXPECT_EQ(Hex(session.Receive()), "0F 0F 03 FD 04");
    // Image bytes 11 22 33 44 55 66 77 88 at 0x800, first pair swapped by the programmer.
    ASSERT_TRUE(session.Send({0x0F, 0x0F, 0x02, 0x01, 0x00, 0x08, 0x00, 0x22, 0x11, 0x33, 0x44,
                              0x55, 0x66, 0x77, 0x88, 0x91, 0x04}));
    EXPECT_EQ(Hex(session.Receive()), "0F 0F 02 FE 04");
    ASSERT_TRUE(session.Send({0x0F, 0x0F, 0x01, 0x80, 0x00, 0x08, 0x00, 0x77, 0x04}));
    Bytes answer;
    ASSERT_TRUE(Unframe(session.Receive(), answer));
    ASSERT_EQ(answer.size(), 5u + 128u);
    EXPECT_EQ(Hex(Bytes(answer.begin(), answer.begin() + 13)),
              "01 80 00 08 00 11 22 33 44 55 66 77 88");
    for (std::size_t i = 13; i < answer.size(); ++i) {
        // The rest of the erased row, then what the board held before.
        EXPECT_EQ(answer[i], i < 5 + 64 ? 0xFF : Pattern(0x800 + i - 5)) << i;
    }
    transport.Close();
    unsetenv("KNBOOT_COM3");
}

}  // namespace
}  // namespace simtest
