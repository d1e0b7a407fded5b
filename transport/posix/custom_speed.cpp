/*
 * Sets a speed as a plain number through Linux's termios2 requests; elsewhere it reports failure,
 * so the caller can fall back.
 */
#include "transport/posix/custom_speed.h"

// Kept apart from <termios.h>: the kernel's own termios declarations clash with it.
#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetCustomSpeed(int fd, std::int32_t baud) {
    if (baud <= 0) return false;
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    // BOTHER makes the kernel take the rates from c_ospeed and, in the shifted field, c_ispeed.
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(baud);
    settings.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &settings) == 0;
}
#else
bool SetCustomSpeed(int, std::int32_t) {
    return false;
}
#endif
