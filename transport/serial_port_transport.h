// The byte transport over a serial port. One backend per system (posix/, win32/) defines the
// port operations; everything above sees only Transport.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/line_trace.h"
#include "transport/transport.h"

class NetworkPort;
class ProgrammerState;
struct ResetStep;

class SerialPortTransport : public Transport {
public:
    // `portHandle` while no port is open (equal to INVALID_HANDLE_VALUE on Windows).
    static constexpr std::intptr_t kNoPort = -1;

    // Neither argument is needed to move bytes; the transport keeps neither.
    SerialPortTransport(ProgrammerState& state, const char* moduleDirectory);
    ~SerialPortTransport() override;
    SerialPortTransport(const SerialPortTransport&) = delete;
    SerialPortTransport& operator=(const SerialPortTransport&) = delete;

    // Opens COM<portNumber> at the current `LineBaudRate()`; a port still open here is closed first.
    int Open(int portNumber) override;
    int Close() override;
    int WriteByte(int value) override;
    int ReadByte(std::uint8_t* destination) override;
    int WriteBlock(const std::uint8_t* bytes, int count) override;
    int ReadAvailable(std::uint8_t* destination, int capacity) override;
    int ReadAvailableWithin(std::uint8_t* destination, int capacity,
                            std::uint32_t waitMs) override;
    void TraceNote(const char* text) override;
    void ReportFailure(const char* kind, std::uint64_t goodAnswers) override;

    // The open port (a file descriptor, or a Windows handle), else kNoPort.
    std::intptr_t portHandle = kNoPort;
    // Longest wait of a receive for its byte, in milliseconds.
    std::uint32_t readTimeout = 3500;

private:
    // A port the map names by a network address (socket://, rfc2217://); `port` as the trace
    // names it. The result as Open's.
    int OpenNetwork(const char* port, const char* address, std::int32_t baud);
    void CloseNetwork();
    int WriteNetwork(const std::uint8_t* bytes, int count);
    int ReadNetwork(std::uint8_t* destination, int capacity, std::uint32_t waitMs);
    void ResetCounts();
    void ReportClosed();
    void NoteFailureInTrace(const char* kind, std::uint64_t goodAnswers);

    LineTrace trace_;
    std::unique_ptr<NetworkPort> network_;
    // What the open line was set to before Open changed it, in the backend's own form; Close
    // gives it back.
    static constexpr unsigned kSavedSettingsSize = 128;
    alignas(8) unsigned char savedSettings_[kSavedSettingsSize] = {};
    // What Close reports (the POSIX backend and network ports).
    std::uint64_t received_ = 0;  // bytes from the far end since Open
    std::uint64_t sent_ = 0;
    std::uint64_t writes_ = 0;
    std::uint64_t timeouts_ = 0;  // reads that ended without a byte
};
