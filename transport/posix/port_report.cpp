/*
 * Formats one event into a fixed buffer and hands it to the host's descriptor in a single write;
 * without a valid descriptor it does nothing.
 */
#include "transport/port_report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void ReportPortEvent(const char* format, ...) {
    static const int fd = [] {
        const char* text = std::getenv("KNBOOT_PORT_REPORT_FD");
        char* end = nullptr;
        const long value = text != nullptr ? std::strtol(text, &end, 10) : -1;
        return end != nullptr && *end == '\0' && value >= 0 ? static_cast<int>(value) : -1;
    }();
    if (fd < 0) return;
    char line[400];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // The length is what the full text needs: 500 characters still send only the 399 that fit.
    if (length > 0) {
        ssize_t ignored =
            ::write(fd, line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
        (void)ignored;
    }
}
