#include "transport/port_report.h"

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// KNBOOT_PORT_REPORT_HANDLE: a file handle of this process, in decimal.
void ReportPortEvent(const char* format, ...) {
    static const HANDLE file = [] {
        char text[32];
        const DWORD length = GetEnvironmentVariableA("KNBOOT_PORT_REPORT_HANDLE", text, sizeof text);
        char* end = nullptr;
        const unsigned long long value =
            length > 0 && length < sizeof text ? std::strtoull(text, &end, 10) : 0;
        return end != nullptr && *end == '\0' && value != 0
                   ? reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value))
                   : INVALID_HANDLE_VALUE;
    }();
    if (file == INVALID_HANDLE_VALUE) return;
    char line[400];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length <= 0) return;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(length) < sizeof line - 1 ? static_cast<DWORD>(length)
                                                                    : sizeof line - 1;
    // Appended, whatever the host read in between.
    SetFilePointer(file, 0, nullptr, FILE_END);
    WriteFile(file, line, size, &written, nullptr);
}
