#include "tests/transport/line_baud_probe.h"

// Apart from <termios.h>, whose declarations clash with the kernel's.
#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>

long LineOutputBaud(int fd) {
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0) return -1;
    return static_cast<long>(settings.c_ospeed);
}
#else
long LineOutputBaud(int) {
    return -1;
}
#endif
