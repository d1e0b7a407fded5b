// The serial port transport over real Win32 COM ports: COM1 and COM2 are the two ends of one
// line (tests/wine/run.sh joins them through two pseudo-terminals and sets KN_COM_PAIR).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/programmer_state.h"
#include "transport/baud_rate.h"
#include "transport/serial_port_transport.h"
#include "transport/win32/line_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wine's ntdll exports this function and that of Windows does not. Tests use the answer to skip
// checks that Wine cannot meet.
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The tests open com1 as port 1 and com2 as port 2, so what one writes the other reads. Rate and
// time-outs are checked through the raw handle, by asking Windows what the port really holds.
class SerialPort : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs. It then
        // closes ports that were never opened.
        if (!std::getenv("KN_COM_PAIR")) {
            GTEST_SKIP() << "COM1 and COM2 are not joined into one line here; "
                            "tests/wine/run.sh joins them";
        }
        SetLineBaudRate(9600);
    }
    void TearDown() override {
        com1.Close();
        com2.Close();
        // The rate is shared by the whole program, so it is put back for the tests that follow.
        SetLineBaudRate(9600);
    }

    // Everything the far end receives within `limit`, up to `count` bytes.
    static std::vector<std::uint8_t> Receive(SerialPortTransport& port, std::size_t count,
                                             std::chrono::milliseconds limit) {
        std::vector<std::uint8_t> got;
        const auto end = Clock::now() + limit;
        std::uint8_t buffer[64];
        // The deadline is checked only between reads, so the last read can run past it by its own
        // time-out. A read that brings nothing, or fails, ends the loop early.
        while (got.size() < count && Clock::now() < end) {
            int n = port.ReadAvailable(buffer, sizeof buffer);
            if (n <= 0) break;
            // The whole block is kept, even where it takes the result past count, so a surplus
            // byte shows up in the caller's comparison.
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Whether `count` bytes wait at the port within `limit`: the line between COM1 and COM2 is
    // another process, which passes them on in its own time.
    static bool Waiting(const SerialPortTransport& port, DWORD count,
                        std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            COMSTAT status = {};
            DWORD errors = 0;
            // ClearCommError reports the length of the receive queue without taking bytes from it,
            // so the read under test still finds them all. The queue is looked at before the
            // clock, so even a limit of 0 gets one look.
            if (ClearCommError(reinterpret_cast<HANDLE>(port.portHandle), &errors, &status) &&
                status.cbInQue >= count) {
                return true;
            }
            if (Clock::now() >= end) return false;
            Sleep(10);
        }
    }

    // Both transports are constructed from the state, so it is declared first.
    ProgrammerState state{nullptr};
    SerialPortTransport com1{state, ""};
    SerialPortTransport com2{state, ""};
};

std::vector<std::uint8_t> EveryByteValue() {
    std::vector<std::uint8_t> bytes(256);
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST_F(SerialPort, OpensAtTheChosenRateWithTheFixedLineFormatAndTimeOuts) {
    SetLineBaudRate(57600);
    ASSERT_GE(com1.Open(1), 0);
    HANDLE handle = reinterpret_cast<HANDLE>(com1.portHandle);
    DCB dcb = {};
    // GetCommState needs the structure's size filled in beforehand.
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(handle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    COMMTIMEOUTS timeouts = {};
    ASSERT_TRUE(GetCommTimeouts(handle, &timeouts));
    // Together these three values make a read return at once with whatever is waiting, and
    // otherwise wait for the first byte for at most 3500 ms.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 3500u);

    // A new rate counts from the next Open only.
    SetLineBaudRate(4800);
    ASSERT_TRUE(GetCommState(handle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 57600u);
    com1.Close();
    ASSERT_GE(com1.Open(1), 0);
    // The handle is fetched anew, because the one taken above was closed with the port.
    ASSERT_TRUE(GetCommState(reinterpret_cast<HANDLE>(com1.portHandle), &dcb));
    EXPECT_EQ(dcb.BaudRate, 4800u);
}

// What another program may leave behind: binary mode off, NUL bytes stripped, abort on error,
// DSR sensitivity, an error character, parity checking, no write time-outs.
DCB LeftByAnotherProgram() {
    DCB dcb;
    // Every bit is set first, so a field that ApplyLineSettings forgot would stand out: ByteSize
    // would be 255 and each flow control flag 1.
    std::memset(&dcb, 0xFF, sizeof dcb);
    // With no size given, ApplyLineSettings has to fill it in itself.
    dcb.DCBlength = 0;
    // Wanted as TRUE in the end, so it must start as FALSE; the fill alone would hide a missing
    // assignment. The same goes for fTXContinueOnXoff below.
    dcb.fBinary = FALSE;
    dcb.fNull = TRUE;
    dcb.fAbortOnError = TRUE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.ErrorChar = '?';
    dcb.fParity = TRUE;
    dcb.fTXContinueOnXoff = FALSE;
    return dcb;
}

void ExpectEverySettingTheProtocolNeeds(const DCB& dcb, DWORD baud) {
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, baud);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary) << "binary mode";
    EXPECT_FALSE(dcb.fParity) << "parity checking";
    EXPECT_FALSE(dcb.fNull) << "NUL bytes stripped";
    EXPECT_FALSE(dcb.fAbortOnError) << "abort on error";
    EXPECT_FALSE(dcb.fDsrSensitivity) << "DSR sensitivity";
    EXPECT_FALSE(dcb.fErrorChar) << "error character";
    EXPECT_TRUE(dcb.fTXContinueOnXoff);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    // This is a two-bit field, which the fill in LeftByAnotherProgram leaves at 3.
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
}

// The settings themselves, whatever the port held before; no port needed.
TEST(LineSettings, EverySettingTheProtocolReliesOnIsSetWhateverThePortHeld) {
    struct Case {
        DWORD baud;
        DWORD writeMultiplier;  // at least the byte time of 10 bits, in whole milliseconds
    };
    // Ten bits take 10000 / baud milliseconds: about 2.08 at 4800, 1.04 at 9600 and 0.17 at 57600,
    // which round up to 3, 2 and 1.
    for (const Case& c : {Case{4800, 3}, Case{9600, 2}, Case{57600, 1}}) {
        // Names the rate in each failure, including those raised inside the helper.
        SCOPED_TRACE(c.baud);
        DCB dcb = LeftByAnotherProgram();
        ApplyLineSettings(dcb, c.baud);
        ExpectEverySettingTheProtocolNeeds(dcb, c.baud);

        COMMTIMEOUTS timeouts = {};
        ApplyTimeouts(timeouts, 3500, c.baud);
        EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 3500u);
        EXPECT_GE(timeouts.WriteTotalTimeoutMultiplier, c.writeMultiplier);
        // One millisecond of slack per byte is allowed, so 3 or 4 passes at 4800 baud.
        EXPECT_LE(timeouts.WriteTotalTimeoutMultiplier, c.writeMultiplier + 1);
        // Windows allows a write the multiplier times its bytes plus this constant. For 256 bytes
        // at 2 ms each that is 512 + 3500 = 4012 ms.
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 3500u) << "a write that stalls must end";
    }
}

// A port another program left in its own state gets the protocol's settings at Open.
TEST_F(SerialPort, OpenSetsAPortLeftInAnotherState) {
    // Opened directly, without the transport, to play the other program. It shares nothing, so it
    // has to be closed again before com1 opens the port.
    HANDLE other = CreateFileA("\\\\.\\COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DCB left = {};
    left.DCBlength = sizeof left;
    ASSERT_TRUE(GetCommState(other, &left));
    left.fBinary = FALSE;
    left.fNull = TRUE;
    left.fAbortOnError = TRUE;
    left.fDsrSensitivity = TRUE;
    left.fErrorChar = TRUE;
    left.ErrorChar = '?';
    left.fParity = TRUE;
    // Win32 supports binary mode only, so this call may be refused. The checks below hold either
    // way.
    SetCommState(other, &left);
    // All zeros mean no time-outs, with which a read on a silent line would never end.
    COMMTIMEOUTS none = {};
    ASSERT_TRUE(SetCommTimeouts(other, &none));
    CloseHandle(other);

    SetLineBaudRate(19200);
    ASSERT_GE(com1.Open(1), 0);
    HANDLE handle = reinterpret_cast<HANDLE>(com1.portHandle);
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(handle, &dcb));
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_FALSE(dcb.fNull);
    EXPECT_FALSE(dcb.fAbortOnError);
    EXPECT_FALSE(dcb.fDsrSensitivity);
    EXPECT_FALSE(dcb.fErrorChar);
    COMMTIMEOUTS timeouts = {};
    ASSERT_TRUE(GetCommTimeouts(handle, &timeouts));
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 3500u);
    // A byte of ten bits takes about 0.52 ms at 19200 baud, so 2 ms for each byte leaves room.
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 3500u);

    // NUL bytes and every other value still cross the line.
    ASSERT_GE(com2.Open(2), 0);
    const std::vector<std::uint8_t> all = EveryByteValue();
    ASSERT_EQ(com1.WriteBlock(all.data(), static_cast<int>(all.size())), 256);
    EXPECT_EQ(Receive(com2, all.size(), std::chrono::seconds(10)), all);
}

TEST_F(SerialPort, HoldsDtrAndRtsInactive) {
    ASSERT_GE(com1.Open(1), 0);
    if (UnderWine()) {
        GTEST_SKIP() << "Wine reports DTR and RTS control of a pseudo-terminal as enabled, "
                        "whatever SetCommState was given";
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(reinterpret_cast<HANDLE>(com1.portHandle), &dcb));
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
}

TEST_F(SerialPort, CarriesEveryByteValueBothWays) {
    ASSERT_GE(com1.Open(1), 0);
    ASSERT_GE(com2.Open(2), 0);
    const std::vector<std::uint8_t> all = EveryByteValue();

    // All 256 bytes are sent before the first read, so the line and the receive queue have to hold
    // them meanwhile.
    for (std::uint8_t value : all) ASSERT_EQ(com1.WriteByte(value), 1);
    EXPECT_EQ(Receive(com2, all.size(), std::chrono::seconds(10)), all);

    // The way back swaps the calls: one block write, then single-byte reads. A lost byte ends the
    // loop through the read time-out and leaves the result short.
    ASSERT_EQ(com2.WriteBlock(all.data(), static_cast<int>(all.size())), 256);
    std::vector<std::uint8_t> got;
    std::uint8_t byte = 0;
    while (got.size() < all.size() && com1.ReadByte(&byte) == 1) got.push_back(byte);
    EXPECT_EQ(got, all);
}

TEST_F(SerialPort, SendsOnlyTheLowEightBits) {
    ASSERT_GE(com1.Open(1), 0);
    ASSERT_GE(com2.Open(2), 0);
    ASSERT_EQ(com1.WriteByte(0x1FF), 1);
    // The second byte shows that 0x1FF went out as the single byte 0xFF, with nothing sent for its
    // upper bit.
    ASSERT_EQ(com1.WriteByte(0x42), 1);
    EXPECT_EQ(Receive(com2, 2, std::chrono::seconds(5)), (std::vector<std::uint8_t>{0xFF, 0x42}));
}

TEST_F(SerialPort, AReceiveOnASilentLineGivesUpAfterTheReadTimeOut) {
    ASSERT_GE(com1.Open(1), 0);
    ASSERT_GE(com2.Open(2), 0);
    // A marker value: a read that times out returns 0 and must leave it untouched.
    std::uint8_t byte = 0x5A;
    const auto start = Clock::now();
    EXPECT_EQ(com1.ReadByte(&byte), 0);
    const auto waited = Clock::now() - start;
    // The bounds lie on both sides of the 3500 ms read time-out, with room for a coarse clock and
    // a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(3000));
    EXPECT_LE(waited, std::chrono::milliseconds(6000));
    EXPECT_EQ(byte, 0x5A);

    // A byte that is already waiting comes back at once.
    ASSERT_EQ(com2.WriteByte(0x42), 1);
    // The byte must have arrived before the clock starts, or the delay of the line would be
    // counted as time spent in the read.
    ASSERT_TRUE(Waiting(com1, 1, std::chrono::seconds(10)));
    const auto again = Clock::now();
    EXPECT_EQ(com1.ReadByte(&byte), 1);
    EXPECT_EQ(byte, 0x42);
    EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(1000));
}

// A shorter wait than the read time-out holds for that one read; the port keeps its own.
TEST_F(SerialPort, AReadWithinAShorterWaitGivesUpAtIt) {
    ASSERT_GE(com1.Open(1), 0);
    ASSERT_GE(com2.Open(2), 0);
    std::uint8_t buffer[64] = {};
    const auto start = Clock::now();
    EXPECT_EQ(com1.ReadAvailableWithin(buffer, sizeof buffer, 300), 0);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    // Well below 3500 ms, so a read that ignored the shorter wait fails here.
    EXPECT_LT(waited, std::chrono::milliseconds(2000)) << "waited out the read time-out";
    COMMTIMEOUTS timeouts = {};
    ASSERT_TRUE(GetCommTimeouts(reinterpret_cast<HANDLE>(com1.portHandle), &timeouts));
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 3500u);

    ASSERT_EQ(com2.WriteByte(0x00), 1);
    ASSERT_EQ(com2.WriteByte(0x42), 1);
    // Both bytes have to be in the queue first, since the read takes what is there and could
    // otherwise return 1. The leading 0x00 shows that a zero byte counts as data.
    ASSERT_TRUE(Waiting(com1, 2, std::chrono::seconds(10)));
    EXPECT_EQ(com1.ReadAvailableWithin(buffer, sizeof buffer, 100), 2);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x42);
}

TEST_F(SerialPort, PortsThatCannotBeOpenedFailWithoutHoldingAnything) {
    // Port 0 (an index of -1) and port 5 (the USB choice, with nothing behind it here).
    for (int number : {0, 5}) {
        EXPECT_EQ(com1.Open(number), -1) << "COM" << number;
        EXPECT_EQ(com1.portHandle, SerialPortTransport::kNoPort);
        // Close gives 0 even though nothing was opened, which TearDown relies on.
        EXPECT_EQ(com1.Close(), 0);
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(com1.WriteByte(1), 0);
    // A read without a port gives -1, which sets it apart from the 0 of a read that timed out.
    EXPECT_EQ(com1.ReadByte(&byte), -1);
}

TEST_F(SerialPort, APortInUseCannotBeOpenedAgain) {
    ASSERT_GE(com1.Open(1), 0);
    SerialPortTransport second(state, "");
    // The result is kept so that the Wine case can be told apart before it is asserted. There the
    // second opening is closed first, because the skip leaves the test at once.
    const int opened = second.Open(1);
    if (opened >= 0 && UnderWine()) {
        second.Close();
        GTEST_SKIP() << "Wine opened COM1 a second time: it does not give serial ports the "
                        "exclusive access that Windows does";
    }
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(second.portHandle, SerialPortTransport::kNoPort);
    EXPECT_EQ(second.Close(), 0);
}

}  // namespace
