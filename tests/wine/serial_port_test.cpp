// The serial port transport over real Win32 COM ports: COM1 and COM2 are the two ends of one
// line (tests/wine/run.sh joins them through two pseudo-terminals and sets KN_COM_PAIR).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "device/programmer_state.h"
#include "transport/baud_rate.h"
#include "transport/serial_port_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

class SerialPort : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("KN_COM_PAIR")) {
            GTEST_SKIP() << "COM1 and COM2 are not joined into one line here; "
                            "tests/wine/run.sh joins them";
        }
        baudRate = 9600;
    }
    void TearDown() override {
        com1.Close();
        com2.Close();
        baudRate = 9600;
    }

    // Everything the far end receives within `limit`, up to `count` bytes.
    static std::vector<std::uint8_t> Receive(SerialPortTransport& port, std::size_t count,
                                             std::chrono::milliseconds limit) {
        std::vector<std::uint8_t> got;
        const auto end = Clock::now() + limit;
        std::uint8_t buffer[64];
        while (got.size() < count && Clock::now() < end) {
            int n = port.ReadAvailable(buffer, sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    ProgrammerState state{nullptr};
    SerialPortTransport com1{state, ""};
    SerialPortTransport com2{state, ""};
};

std::vector<std::uint8_t> EveryByteValue() {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST_F(SerialPort, OpensAtTheChosenRateWithTheFixedLineFormatAndTimeOuts) {
    baudRate = 57600;
    ASSERT_GE(com1.Open(1), 0);
    HANDLE handle = reinterpret_cast<HANDLE>(com1.portHandle);
    DCB dcb = {};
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
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 3500u);

    // A new rate counts from the next Open only.
    baudRate = 4800;
    ASSERT_TRUE(GetCommState(handle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 57600u);
    com1.Close();
    ASSERT_GE(com1.Open(1), 0);
    ASSERT_TRUE(GetCommState(reinterpret_cast<HANDLE>(com1.portHandle), &dcb));
    EXPECT_EQ(dcb.BaudRate, 4800u);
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

    for (std::uint8_t value : all) ASSERT_EQ(com1.WriteByte(value), 1);
    EXPECT_EQ(Receive(com2, all.size(), std::chrono::seconds(10)), all);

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
    ASSERT_EQ(com1.WriteByte(0x42), 1);
    EXPECT_EQ(Receive(com2, 2, std::chrono::seconds(5)), (std::vector<std::uint8_t>{0xFF, 0x42}));
}

TEST_F(SerialPort, AReceiveOnASilentLineGivesUpAfterTheReadTimeOut) {
    ASSERT_GE(com1.Open(1), 0);
    ASSERT_GE(com2.Open(2), 0);
    std::uint8_t byte = 0x5A;
    const auto start = Clock::now();
    EXPECT_EQ(com1.ReadByte(&byte), 0);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(3000));
    EXPECT_LE(waited, std::chrono::milliseconds(6000));
    EXPECT_EQ(byte, 0x5A);

    // A byte that is already waiting comes back at once.
    ASSERT_EQ(com2.WriteByte(0x42), 1);
    Sleep(200);
    const auto again = Clock::now();
    EXPECT_EQ(com1.ReadByte(&byte), 1);
    EXPECT_EQ(byte, 0x42);
    EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(1000));
}

TEST_F(SerialPort, PortsThatCannotBeOpenedFailWithoutHoldingAnything) {
    // Port 0 (an index of -1) and port 5 (the USB choice, with nothing behind it here).
    for (int number : {0, 5}) {
        EXPECT_EQ(com1.Open(number), -1) << "COM" << number;
        EXPECT_EQ(com1.portHandle, SerialPortTransport::kNoPort);
        EXPECT_EQ(com1.Close(), 0);
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(com1.WriteByte(1), 0);
    EXPECT_EQ(com1.ReadByte(&byte), -1);
}

TEST_F(SerialPort, APortInUseCannotBeOpenedAgain) {
    ASSERT_GE(com1.Open(1), 0);
    SerialPortTransport second(state, "");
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
