#include <cstdio>

#include "engine/bootloader_programmer.h"
#include "engine/engine_host.h"

void BootloaderProgrammer::ShowMessage(const char* text, int code) {
    // A longer text is cut at the buffer's end.
    char buffer[1000];
    std::snprintf(buffer, sizeof buffer, "\n\n%s", text);
    host.OutputMessage(buffer);
}

void BootloaderProgrammer::ShowLine(const char* text, int code, int flag) {
    host.OutputLine(text);
}
