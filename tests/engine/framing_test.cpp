/*
 * Checks how the programmer turns data into line bytes and back. A packet is two 0x0F bytes, the
 * data, a checksum that brings the byte sum to zero, and 0x04; a 0x05 goes before a data or
 * checksum byte equal to 0x0F, 0x05 or 0x04. Tests put data in packetBuffer for SendPacket, or
 * queue line bytes for ReceivePacket and read `response`. Failures show in errorCode, whose later
 * effect differs by method: SendPacket ignores an earlier error, while ExchangeByte and, outside
 * USB mode, ReceiveBytes stop on it.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace engine_test {
namespace {

class FramingTest : public EngineTest {
  protected:
    // Opens the transport directly rather than through an operation, so a test can call one
    // framing method by itself on a programmer with no earlier error.
    BootloaderProgrammer& OpenProgrammer() {
        BootloaderProgrammer& p = Programmer();
        transport.Open(1);
        return p;
    }
};

struct SendCase {
    const char* name;
    Bytes data;
    Bytes line;
};

TEST_F(FramingTest, SendPacketWritesTheLineBytes) {
    const std::vector<SendCase> cases = {
        {"plain", {0x00, 0x02}, {0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}},
        {"escaped data byte",
         {0x03, 0x01, 0x04, 0x00, 0x30},
         {0x0F, 0x0F, 0x03, 0x01, 0x05, 0x04, 0x00, 0x30, 0xC8, 0x04}},
        {"escaped checksum",
         {0x07, 0x01, 0x00, 0x00, 0x30, 0xB9},
         {0x0F, 0x0F, 0x07, 0x01, 0x00, 0x00, 0x30, 0xB9, 0x05, 0x0F, 0x04}},
        {"every control value as data",
         {0x0F, 0x05, 0x04},
         {0x0F, 0x0F, 0x05, 0x0F, 0x05, 0x05, 0x05, 0x04, 0xE8, 0x04}},
        {"no data", {}, {0x0F, 0x0F, 0x00, 0x04}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        transport.line.clear();
        BootloaderProgrammer& p = OpenProgrammer();
        std::copy(c.data.begin(), c.data.end(), p.packetBuffer);
        const int writesBefore = transport.blockWrites;
        // The result counts the data bytes, not the checksum, escapes or framing.
        EXPECT_EQ(p.SendPacket(static_cast<std::uint32_t>(c.data.size())),
                  static_cast<int>(c.data.size()));
        EXPECT_EQ(transport.line, c.line);
        EXPECT_EQ(transport.blockWrites - writesBefore, 1) << "the packet took several writes";
        EXPECT_EQ(p.errorCode, 0);
    }
}

TEST_F(FramingTest, FailedWriteEndsThePacketWithCodeTwo) {
    // The whole packet is 6 line bytes, so these stop it at the first start byte, the second start
    // byte, the second data byte and the end byte.
    for (int failAt : {0, 1, 3, 5}) {
        SCOPED_TRACE(failAt);
        transport.line.clear();
        transport.failWriteAt = failAt;
        BootloaderProgrammer& p = OpenProgrammer();
        p.packetBuffer[0] = 0x00;
        p.packetBuffer[1] = 0x02;
        // The result is still the data count, and the host gets no message; errorCode is what
        // tells the caller that the write failed.
        EXPECT_EQ(p.SendPacket(2), 2);
        EXPECT_EQ(p.errorCode, 2);
        EXPECT_EQ(transport.line.size(), static_cast<std::size_t>(failAt));
        EXPECT_TRUE(host.output.empty());
    }
}

TEST_F(FramingTest, SendPacketIgnoresAnEarlierError) {
    BootloaderProgrammer& p = OpenProgrammer();
    p.errorCode = 1;
    p.packetBuffer[0] = 0x00;
    p.packetBuffer[1] = 0x02;
    p.SendPacket(2);
    EXPECT_EQ(transport.line, (Bytes{0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04}));
    EXPECT_EQ(p.errorCode, 1);
}

// `result` is the number of bytes stored, checksum included, or -3 for a packet that is too long
// and -4 for a wrong checksum. maxLength leaves the checksum out, so up to maxLength + 1 bytes are
// stored.
struct ReceiveCase {
    const char* name;
    Bytes line;
    std::uint32_t maxLength;
    int result;
    Bytes stored;
    std::size_t leftOnLine;
};

TEST_F(FramingTest, ReceivePacketResults) {
    const std::vector<ReceiveCase> cases = {
        {"escaped byte",
         {0x0F, 0x0F, 0x00, 0x02, 0x01, 0x00, 0x05, 0x0F, 0xEE, 0x04},
         10,
         6,
         {0x00, 0x02, 0x01, 0x00, 0x0F, 0xEE},
         0},
        {"wrong checksum", {0x0F, 0x0F, 0x00, 0x02, 0xFF, 0x04}, 10, -4, {0x00, 0x02, 0xFF}, 0},
        {"fits maxLength 1", {0x0F, 0x0F, 0x07, 0xF9, 0x04}, 1, 2, {0x07, 0xF9}, 0},
        // The byte that did not fit is consumed; the end byte stays on the line.
        {"over-long", {0x0F, 0x0F, 0x07, 0x01, 0xF8, 0x04}, 1, -3, {0x07, 0x01}, 1},
        {"restart on unescaped STX",
         {0x0F, 0x0F, 0x11, 0x22, 0x0F, 0x0F, 0x03, 0xFD, 0x04},
         10,
         2,
         {0x03, 0xFD},
         0},
        {"first byte taken as a start byte",
         {0x00, 0x0F, 0x01, 0xFF, 0x04},
         10,
         2,
         {0x01, 0xFF},
         0},
        {"escaped end byte", {0x0F, 0x0F, 0x05, 0x04, 0xFC, 0x04}, 10, 2, {0x04, 0xFC}, 0},
        {"empty packet", {0x0F, 0x0F, 0x04}, 10, 0, {}, 0},
        {"maxLength 0, checksum only", {0x0F, 0x0F, 0x00, 0x04}, 0, 1, {0x00}, 0},
        {"maxLength 0, one data byte", {0x0F, 0x0F, 0x01, 0xFF, 0x04}, 0, -3, {0x01}, 1},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        BootloaderProgrammer& p = OpenProgrammer();
        // A filler value that shows whether the byte just past the expected data was written.
        std::memset(p.response, 0xAA, sizeof p.response);
        // The over-long cases leave their end byte queued, which the next case would otherwise
        // read first.
        transport.input.clear();
        transport.Queue(c.line);
        EXPECT_EQ(p.ReceivePacket(c.maxLength), c.result);
        EXPECT_EQ(Bytes(p.response, p.response + c.stored.size()), c.stored);
        EXPECT_EQ(p.response[c.stored.size()], 0xAA) << "stored one byte too many";
        EXPECT_EQ(transport.input.size(), c.leftOnLine);
        EXPECT_EQ(p.errorCode, 0);
    }
}

TEST_F(FramingTest, BytesReadAheadServeTheNextReceivesUntilTheNextOpen) {
    transport.readChunk = 64;
    BootloaderProgrammer& p = OpenProgrammer();
    // Two answers and the start of a third arrive together.
    transport.Queue(
        {0x0F, 0x0F, 0x02, 0xFE, 0x04, 0x0F, 0x0F, 0x05, 0x05, 0xFB, 0x04, 0x0F, 0x0F, 0x03});
    EXPECT_EQ(p.ReceivePacket(1), 2);
    EXPECT_EQ(Bytes(p.response, p.response + 2), (Bytes{0x02, 0xFE}));
    EXPECT_EQ(p.ReceivePacket(1), 2);
    EXPECT_EQ(Bytes(p.response, p.response + 2), (Bytes{0x05, 0xFB}));
    // One read fetched the 14 queued bytes, so the second answer came from what the programmer
    // already held, and 0F 0F 03 is still there.
    EXPECT_EQ(transport.readCalls, 1);
    transport.Queue({0xFD, 0x04});
    EXPECT_EQ(p.ReceivePacket(1), 2);
    EXPECT_EQ(Bytes(p.response, p.response + 2), (Bytes{0x03, 0xFD}));
    EXPECT_EQ(transport.readCalls, 2);

    // What was read ahead is no answer to anything sent after the port opens again.
    transport.Queue({0x0F, 0x0F, 0x01, 0xFF, 0x04, 0x0F, 0x0F, 0x09, 0xF7, 0x04});
    EXPECT_EQ(p.ReceivePacket(1), 2);
    EXPECT_TRUE(transport.input.empty());
    // The 0x09 packet is already inside the programmer; without this call the next receive would
    // return it instead of the 0x06 packet.
    p.DiscardInput();
    transport.Queue({0x0F, 0x0F, 0x06, 0xFA, 0x04});
    EXPECT_EQ(p.ReceivePacket(1), 2);
    EXPECT_EQ(Bytes(p.response, p.response + 2), (Bytes{0x06, 0xFA}));
    EXPECT_EQ(p.errorCode, 0);
}

TEST_F(FramingTest, MissingByteGivesTheErrorCode) {
    // The line goes silent before the first start byte, between the two, within the data and after
    // an escape byte.
    for (const Bytes& line :
         {Bytes{}, Bytes{0x0F}, Bytes{0x0F, 0x0F, 0x01}, Bytes{0x0F, 0x0F, 0x05}}) {
        SCOPED_TRACE(line.size());
        BootloaderProgrammer& p = OpenProgrammer();
        transport.Queue(line);
        // A checksum-only packet also returns 1, so a caller has to look at errorCode to tell the
        // two apart.
        EXPECT_EQ(p.ReceivePacket(10), 1);
        EXPECT_EQ(p.errorCode, 1);
    }
}

// Far more data bytes than `response` holds, and a maxLength beyond it: the receive stops
// after filling the buffer exactly and the members behind it are intact.
TEST_F(FramingTest, OverLongPacketNeverWritesPastResponse) {
    BootloaderProgrammer& p = OpenProgrammer();
    // A fixed clock, given to the programmer before the receive; the report below prints its time,
    // which shows that the receive left it intact.
    p.SetReportClock([] { return ReportTime{2027, 3, 5, 9, 7, 3}; });
    Bytes line = {0x0F, 0x0F};
    line.insert(line.end(), 400, 0x41);
    line.push_back(0x04);
    transport.Queue(line);
    EXPECT_EQ(p.ReceivePacket(100000), -3);
    // Two start bytes, 264 stored, one refused.
    EXPECT_EQ(transport.input.size(), line.size() - (2 + 264 + 1));
    EXPECT_EQ(p.response[263], 0x41);

    std::strcpy(state.deviceName, "X");
    p.WriteReport();
    ASSERT_EQ(host.output.size(), 1u);
    EXPECT_NE(host.output[0].text.find("05-Mar-2027, 09:07:03"), std::string::npos);
}

TEST_F(FramingTest, ReceiveErrorLatchesOutsideUsbMode) {
    BootloaderProgrammer& p = OpenProgrammer();
    EXPECT_EQ(p.ReceiveBytes(1), 0);
    EXPECT_EQ(p.errorCode, 1);
    EXPECT_EQ(host.output, (std::vector<Output>{Message("Serial Receive Error.")}));

    const int readsBefore = transport.readCalls;
    transport.Queue({0x0F});
    // A byte is waiting, yet the earlier error makes both receive calls return 0 without reading
    // it.
    EXPECT_EQ(p.ReceiveBytes(1), 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(p.ReceiveInto(1, &byte), 0);
    EXPECT_EQ(transport.readCalls, readsBefore) << "the line was touched after the error";
    EXPECT_EQ(transport.input.size(), 1u);
    EXPECT_EQ(host.output.size(), 1u);
}

TEST_F(FramingTest, ReadErrorCountsAsReceiveFailure) {
    transport.silentResult = -1;
    BootloaderProgrammer& p = OpenProgrammer();
    EXPECT_EQ(p.ReceiveBytes(1), 0);
    EXPECT_EQ(p.errorCode, 1);
}

TEST_F(FramingTest, UsbModeNeitherReportsNorLatches) {
    state.usbMode = 1;
    BootloaderProgrammer& p = OpenProgrammer();
    EXPECT_EQ(p.ReceiveBytes(1), 0);
    EXPECT_EQ(p.errorCode, 1);
    // The failed receive set errorCode to 1, but in this mode no message goes out and the next
    // receive still reads the line.
    transport.Queue({0x5A});
    EXPECT_EQ(p.ReceiveBytes(1), 1);
    EXPECT_EQ(p.inputBuffer[0], 0x5A);
    EXPECT_TRUE(host.output.empty());
}

TEST_F(FramingTest, ExchangeByteSendsAndReceivesOne) {
    BootloaderProgrammer& p = OpenProgrammer();
    transport.Queue({0x42});
    // Only the low byte goes out: 0x188 is sent as 0x88.
    p.ExchangeByte(0x188);
    EXPECT_EQ(transport.line, (Bytes{0x88}));
    EXPECT_EQ(p.inputBuffer[0], 0x42);
    EXPECT_EQ(p.errorCode, 0);

    // The line already holds one byte, so index 1 is the next byte written.
    transport.failWriteAt = 1;
    p.ExchangeByte(0x11);
    EXPECT_EQ(p.errorCode, 2);
    transport.failWriteAt = -1;
    p.ExchangeByte(0x11);  // an error stops it before the line
    EXPECT_EQ(transport.line, (Bytes{0x88}));
}

}  // namespace
}  // namespace engine_test
