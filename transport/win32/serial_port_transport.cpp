// The serial port over the Win32 communications API.
//
// Port number N is the device \\.\COMN (that form reaches COM10 and above too). The environment
// variable KNBOOT_COM<N> may name another port instead, e.g. KNBOOT_COM5=COM12. Once the host's
// stop event (KNBOOT_STOP_EVENT) is set, nothing more is sent or received, so that the operation
// ends as on a dead line.
#include "transport/serial_port_transport.h"

#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "transport/baud_rate.h"
#include "transport/line_pause.h"
#include "transport/network_port.h"
#include "transport/port_override.h"
#include "transport/port_report.h"
#include "transport/reset_sequence.h"
#include "transport/win32/line_settings.h"
#include "transport/win32/line_stop.h"

namespace {

void DeviceName(int portNumber, char* name, std::size_t size) {
    const char* other = PortOverride(portNumber);
    if (other == nullptr) {
        std::snprintf(name, size, "\\\\.\\COM%d", portNumber);
    } else if (std::strncmp(other, "\\\\", 2) == 0) {
        std::snprintf(name, size, "%s", other);
    } else {
        std::snprintf(name, size, "\\\\.\\%s", other);
    }
}

// Why CreateFileA refused the port, in the words a user acts on.
void OpenError(DWORD error, char* reason, std::size_t size) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_INVALID_NAME:
            std::snprintf(reason, size, "no such port");
            return;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            std::snprintf(reason, size, "in use by another program");
            return;
        case ERROR_ACCESS_DENIED:
            // Windows gives every user its ports, and answers so to a second opening.
            std::snprintf(reason, size,
                          "access denied (Windows says so when another program has the port "
                          "open)");
            return;
        default: {
            char text[160] = "";
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
            std::size_t length = std::strlen(text);
            while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                                  text[length - 1] == '.')) {
                text[--length] = '\0';
            }
            std::snprintf(reason, size, "%s (error %lu)", length > 0 ? text : "cannot open",
                          error);
        }
    }
}

// DTR and RTS through the steps, as the driver sets them; false when it refuses.
bool DriveReset(HANDLE handle, const std::vector<ResetStep>& steps) {
    return RunResetSequence(
        steps,
        [handle](int dtr, int rts) {
            return EscapeCommFunction(handle, dtr != 0 ? SETDTR : CLRDTR) &&
                   EscapeCommFunction(handle, rts != 0 ? SETRTS : CLRRTS);
        },
        PauseUnlessStopped);
}

// Returns the ready port, or INVALID_HANDLE_VALUE with `reason` set and nothing left open.
HANDLE OpenLine(const char* name, std::int32_t baud, DWORD readTimeout, char* reason,
                std::size_t reasonSize) {
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        OpenError(GetLastError(), reason, reasonSize);
        return INVALID_HANDLE_VALUE;
    }
    auto fail = [&](const char* call) {
        std::snprintf(reason, reasonSize, "%s error %lu", call, GetLastError());
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    };

    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    // A device that is no serial port has no line settings.
    if (!GetCommState(handle, &dcb)) return fail("not a serial port: GetCommState");
    ApplyLineSettings(dcb, static_cast<DWORD>(baud));
    if (!SetCommState(handle, &dcb)) return fail("SetCommState");

    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0, sizeof timeouts);
    if (!GetCommTimeouts(handle, &timeouts)) return fail("GetCommTimeouts");
    ApplyTimeouts(timeouts, readTimeout, static_cast<DWORD>(baud));
    if (!SetCommTimeouts(handle, &timeouts)) return fail("SetCommTimeouts");

    std::vector<ResetStep> steps;
    std::string problem;
    if (TakeRequestedReset(&steps, &problem)) {
        if (!problem.empty()) {
            std::snprintf(reason, reasonSize, "%s", problem.c_str());
            CloseHandle(handle);
            return INVALID_HANDLE_VALUE;
        }
        if (!DriveReset(handle, steps)) {
            if (!Stopped()) return fail("cannot drive DTR and RTS: EscapeCommFunction");
            std::snprintf(reason, reasonSize, "stopped");
            CloseHandle(handle);
            return INVALID_HANDLE_VALUE;
        }
    }

    // Whatever arrived before this operation is no answer to it.
    PurgeComm(handle, PURGE_RXCLEAR);
    return handle;
}

}  // namespace

HANDLE StopEvent() {
    static const HANDLE event = [] {
        const char* text = std::getenv("KNBOOT_STOP_EVENT");
        char* end = nullptr;
        const unsigned long long value = text != nullptr ? std::strtoull(text, &end, 10) : 0;
        return end != nullptr && *end == '\0' && value != 0
                   ? reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value))
                   : nullptr;
    }();
    return event;
}

bool Stopped() {
    return StopEvent() != nullptr && WaitForSingleObject(StopEvent(), 0) == WAIT_OBJECT_0;
}

bool PauseUnlessStopped(std::uint32_t ms) {
    if (StopEvent() == nullptr) {
        Sleep(ms);
        return true;
    }
    return WaitForSingleObject(StopEvent(), ms) != WAIT_OBJECT_0;
}

namespace {

HANDLE Handle(std::intptr_t portHandle) {
    return reinterpret_cast<HANDLE>(portHandle);
}

}  // namespace

int SerialPortTransport::Open(int portNumber) {
    Close();
    const std::int32_t baud = LineBaudRate();
    char name[MAX_PATH];
    DeviceName(portNumber, name, sizeof name);
    char port[MAX_PATH + 16];
    const char* other = PortOverride(portNumber);
    if (IsNetworkPort(other)) {
        std::snprintf(port, sizeof port, "COM%d (%s)", portNumber, other);
        return OpenNetwork(port, other, baud);
    }
    std::snprintf(port, sizeof port, "COM%d (%s)", portNumber, name);
    char reason[200];
    HANDLE handle = OpenLine(name, baud, readTimeout, reason, sizeof reason);
    if (handle == INVALID_HANDLE_VALUE) {
        trace_.OpenFailed(port, reason);
        ReportPortEvent("open-failed\t%s\n", reason);
        return -1;
    }
    portHandle = reinterpret_cast<std::intptr_t>(handle);
    ResetCounts();
    trace_.Opened(port, baud);
    ReportPortEvent("opened\n");
    // Callers look only at the sign of the result.
    return static_cast<int>(portHandle & INT_MAX);
}

int SerialPortTransport::Close() {
    if (portHandle == kNoPort) return 0;
    if (network_) {
        CloseNetwork();
        return 0;
    }
    CloseHandle(Handle(portHandle));
    portHandle = kNoPort;
    trace_.Closed();
    ReportClosed();
    return 0;
}

int SerialPortTransport::WriteBlock(const std::uint8_t* bytes, int count) {
    if (portHandle == kNoPort) return 0;
    if (network_) return WriteNetwork(bytes, count);
    if (Stopped()) {
        trace_.Event(LineTrace::Direction::kTx, "stopped");
        return 0;
    }
    DWORD written = 0;
    const BOOL ok = count <= 0 || WriteFile(Handle(portHandle), bytes, static_cast<DWORD>(count),
                                            &written, nullptr);
    const int done = ok ? static_cast<int>(written) : 0;
    sent_ += static_cast<std::uint64_t>(done);
    if (done > 0) ++writes_;
    trace_.Bytes(LineTrace::Direction::kTx, bytes, static_cast<std::size_t>(done));
    if (done < count) trace_.Event(LineTrace::Direction::kTx, "failed");
    return done;
}

namespace {

// One byte under the given read time-out: back at once with a waiting byte, with the first to
// arrive, or after `wait` with none. A shorter wait than the port's own is set for this read only.
BOOL ReadFirstByte(HANDLE handle, std::uint8_t* destination, DWORD* got, DWORD wait,
                   DWORD readTimeout) {
    COMMTIMEOUTS timeouts;
    const bool shorter = wait < readTimeout && GetCommTimeouts(handle, &timeouts);
    if (shorter) {
        timeouts.ReadTotalTimeoutConstant = wait;
        SetCommTimeouts(handle, &timeouts);
    }
    const BOOL ok = ReadFile(handle, destination, 1, got, nullptr);
    if (shorter) {
        timeouts.ReadTotalTimeoutConstant = readTimeout;
        SetCommTimeouts(handle, &timeouts);
    }
    return ok;
}

}  // namespace

int SerialPortTransport::ReadAvailableWithin(std::uint8_t* destination, int capacity,
                                             std::uint32_t waitMs) {
    if (portHandle == kNoPort || capacity < 1) return -1;
    if (network_) return ReadNetwork(destination, capacity, waitMs);
    if (Stopped()) {
        trace_.Event(LineTrace::Direction::kRx, "stopped");
        return -1;
    }
    HANDLE handle = Handle(portHandle);
    // A longer first read would wait out the whole time-out on some systems even with bytes
    // waiting.
    DWORD got = 0;
    if (!ReadFirstByte(handle, destination, &got, waitMs, readTimeout)) {
        trace_.Event(LineTrace::Direction::kRx, "failed");
        return -1;
    }
    if (got == 0) {
        ++timeouts_;
        trace_.Event(LineTrace::Direction::kRx, "timeout");
        return 0;
    }
    // Then whatever the driver says is already waiting, which such a read returns at once.
    DWORD errors = 0;
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    if (capacity > 1 && ClearCommError(handle, &errors, &status) && status.cbInQue > 0) {
        const DWORD more = status.cbInQue < static_cast<DWORD>(capacity - 1)
                               ? status.cbInQue
                               : static_cast<DWORD>(capacity - 1);
        DWORD extra = 0;
        if (ReadFile(handle, destination + 1, more, &extra, nullptr)) got += extra;
    }
    received_ += got;
    trace_.Bytes(LineTrace::Direction::kRx, destination, got);
    return static_cast<int>(got);
}
