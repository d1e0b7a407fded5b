/*
 * Opens both ends of a pseudo-terminal and sets the serving side raw. The master then carries the
 * traffic, while our own serving descriptor keeps the line up and lets unread bytes be counted.
 * HangUp closes both and serves the failed constructor and the destructor too.
 */
#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace sim {
namespace {

[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) Fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        HangUp();
        Fail("unlocking the pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        HangUp();
        Fail("ptsname_r");
    }
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        HangUp();
        Fail("opening the serving side");
    }
    // Raw from the start: a cooked line would echo and translate before a programmer sets it.
    termios settings{};
    if (tcgetattr(slave_, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(slave_, TCSANOW, &settings);
    }
    int flags = fcntl(master_, F_GETFL);
    // A full line then makes a write fail instead of stalling the caller.
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    HangUp();
}

int PseudoTerminal::Unread() const {
    int count = 0;
    // Asked on the serving side, whose input queue is what the programmer reads; a failed query
    // counts as 0.
    if (slave_ < 0 || ioctl(slave_, FIONREAD, &count) != 0) return 0;
    return count;
}

void PseudoTerminal::HangUp() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    // The -1 makes a second call, such as the destructor's after a hang-up, do nothing.
    slave_ = master_ = -1;
}

}  // namespace sim
