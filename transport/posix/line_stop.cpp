/*
 * Turns a descriptor number from the environment into a stop signal shared by the whole process.
 * The code polls it and reads nothing from it, so a check does not use the signal up for the next
 * one.
 */
#include "transport/posix/line_stop.h"

#include "transport/line_pause.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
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

bool PauseUnlessStopped(std::uint32_t ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Rounded up: 0.4 ms left becomes 1, not a zero that would end the pause early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return !Stopped();
        pollfd stop = {StopFd(), POLLIN, 0};
        // Without a stop descriptor the count is 0 and poll is a plain sleep.
        const int ready = poll(&stop, StopFd() < 0 ? 0 : 1, static_cast<int>(left.count()));
        if (ready > 0) return false;
        if (ready == 0) return true;
        if (errno != EINTR) return false;
    }
}
