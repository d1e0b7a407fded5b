#include "transport/posix/line_stop.h"

#include <poll.h>

#include <cstdlib>

int StopFd() {
    static const int fd = [] {
        const char* text = std::getenv("KNBOOT_STOP_FD");
        char* end = nullptr;
        const long value = text != nullptr ? std::strtol(text, &end, 10) : -1;
        return end != nullptr && *end == '\0' && value >= 0 ? static_cast<int>(value) : -1;
    }();
    return fd;
}

bool Stopped() {
    if (StopFd() < 0) return false;
    pollfd stop = {StopFd(), POLLIN, 0};
    return poll(&stop, 1, 0) == 1 && (stop.revents & POLLIN) != 0;
}
