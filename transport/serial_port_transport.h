// The byte transport over a serial port. One backend per system (posix/, win32/) defines the
// port operations; everything above sees only Transport.
#pragma once

#include <cstdint>

#include "transport/line_trace.h"
#include "transport/transport.h"

class ProgrammerState;

class SerialPortTransport : public Transport {
public:
    // `portHandle` while no port is open (equal to INVALID_HANDLE_VALUE on Windows).
    static constexpr std::intptr_t kNoPort = -1;

    // Neither argument is needed to move bytes; the transport keeps neither.
    SerialPortTransport(ProgrammerState& state, const char* moduleDirectory);
    ~SerialPortTransport() override;
    SerialPortTransport(const SerialPortTransport&) = delete;
    SerialPortTransport& operator=(const SerialPortTransport&) = delete;

    // Opens COM<portNumber> at the current `baudRate`; a port still open here is closed first.
    int Open(int portNumber) override;
    int Close() override;
    int WriteByte(int value) override;
    int ReadByte(std::uint8_t* destination) override;
    int WriteBlock(const std::uint8_t* bytes, int count) override;
    int ReadAvailable(std::uint8_t* destination, int capacity) override;
    int ReadAvailableWithin(std::uint8_t* destination, int capacity,
                            std::uint32_t waitMs) override;
    void TraceNote(const char* text) override;

    // The open port (a file descriptor, or a Windows handle), else kNoPort.
    std::intptr_t portHandle = kNoPort;
    // Longest wait of a receive for its byte, in milliseconds.
    std::uint32_t readTimeout = 3500;

private:
    LineTrace trace_;
    // What the open line was set to before Open changed it, in the backend's own form; Close
    // gives it back.
    static constexpr unsigned kSavedSettingsSize = 128;
    alignas(8) unsigned char savedSettings_[kSavedSettingsSize] = {};
    // What the POSIX backend reports at Close.
    std::uint64_t received_ = 0;  // bytes from the far end since Open
    std::uint64_t sent_ = 0;
    std::uint64_t writes_ = 0;
    std::uint64_t timeouts_ = 0;  // reads that ended without a byte
};
