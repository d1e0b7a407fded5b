// The serial port over termios.
//
// Port numbers 1 to 5 name a device: the one in the environment variable KNBOOT_COM<N> when it
// is set, else COM1..COM4 are /dev/ttyS0../dev/ttyS3 and COM5 (the "USB" choice of the
// Communications page) is /dev/ttyUSB0, the first USB serial adapter. Other numbers name none.
#include "transport/serial_port_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "transport/baud_rate.h"
#include "transport/line_pause.h"
#include "transport/network_port.h"
#include "transport/port_report.h"
#include "transport/posix/line_stop.h"
#include "transport/reset_sequence.h"
#include "transport/port_override.h"
#include "transport/posix/line_speed.h"

namespace {

const char* const kDefaultDevices[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3",
                                       "/dev/ttyUSB0"};

const char* DevicePath(int portNumber) {
    if (portNumber < 1 || portNumber > 5) return nullptr;
    const char* path = PortOverride(portNumber);
    return path != nullptr ? path : kDefaultDevices[portNumber - 1];
}

// 8 data bits, no parity, one stop bit, no flow control of either kind, and no processing at
// all, so that every byte value passes unchanged. CLOCAL: the modem-status lines neither hold
// up the line nor hang it up.
void MakeRaw(termios& settings) {
    settings.c_iflag = 0;
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

// A USB-serial adapter holds received bytes back for its latency timer before passing them on,
// which with one acknowledgement per small block dominates programming time; its driver's
// low-latency mode passes them at once. Devices without the request (a pseudo-terminal) and
// drivers that refuse it leave the line as it was.
void AskLowLatency(int fd) {
#ifdef __linux__
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 ||
        (static_cast<unsigned>(serial.flags) & ASYNC_LOW_LATENCY) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
#else
    (void)fd;
#endif
}

constexpr const char* kNotSerial = "not a serial port";
constexpr const char* kInUse = "in use by another program";

// Why open() failed, in the words a user acts on.
const char* OpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "no such device";
        case EBUSY:
            return kInUse;
        case EACCES:
        case EPERM:
            return "permission denied (on Debian, serial ports belong to the group dialout; "
                   "join it with 'sudo usermod -aG dialout $USER' and log in again)";
        case EISDIR:
        case ENOTDIR:
            return kNotSerial;
        default:
            return std::strerror(error);
    }
}

// DTR and RTS through the steps, as the serial driver sets them; false when it refuses.
bool DriveReset(int fd, const std::vector<ResetStep>& steps) {
    return RunResetSequence(
        steps,
        [fd](int dtr, int rts) {
            int set = (dtr != 0 ? TIOCM_DTR : 0) | (rts != 0 ? TIOCM_RTS : 0);
            int clear = (TIOCM_DTR | TIOCM_RTS) & ~set;
            return (set == 0 || ioctl(fd, TIOCMBIS, &set) == 0) &&
                   (clear == 0 || ioctl(fd, TIOCMBIC, &clear) == 0);
        },
        PauseUnlessStopped);
}

// A reason kept for the open's caller, which reads it after this function has returned.
const char* ResetFailure(const std::string& why) {
    static std::string kept;
    kept = why;
    return kept.c_str();
}

// Returns the descriptor of the ready line, or -1 with `reason` set and nothing left open.
// `saved` receives the settings the line had, for Close to give back.
int OpenLine(const char* path, std::int32_t baud, const char*& reason, termios& saved) {
    // Non-blocking only while opening: a port without carrier would otherwise hold open() up.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = OpenError(errno);
        return -1;
    }
    bool changed = false;
    auto fail = [fd, &reason, &saved, &changed](const char* why) {
        reason = why;
        if (changed) tcsetattr(fd, TCSANOW, &saved);
        ::close(fd);
        return -1;
    };
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return fail(kNotSerial);
    // The lock, not TIOCEXCL (which root passes), is what keeps a second user off the line.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(kInUse);
    // /dev/null and other character devices that are no terminal end here.
    if (tcgetattr(fd, &saved) != 0) return fail(kNotSerial);
    termios settings = saved;
    MakeRaw(settings);
    changed = true;
    if (!ApplyLineSettings(fd, settings, baud)) return fail("line settings refused");
    AskLowLatency(fd);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail("fcntl failed");

    // Both modem-control lines inactive; a device without them (a pseudo-terminal) refuses.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
    std::vector<ResetStep> steps;
    std::string problem;
    if (TakeRequestedReset(&steps, &problem)) {
        if (!problem.empty()) return fail(ResetFailure(problem));
        if (!DriveReset(fd, steps)) return fail(ResetFailure("cannot drive DTR and RTS: the "
                                                             "device has no modem lines"));
    }
    // Keeps out programs that do not take the lock; cleared again by Close.
    ioctl(fd, TIOCEXCL);
    // Whatever arrived before this operation is no answer to it.
    tcflush(fd, TCIFLUSH);
    return fd;
}

}  // namespace

int SerialPortTransport::Open(int portNumber) {
    Close();
    const std::int32_t baud = LineBaudRate();
    char port[300];
    const char* path = DevicePath(portNumber);
    std::snprintf(port, sizeof port, "COM%d (%s)", portNumber, path != nullptr ? path : "none");
    if (IsNetworkPort(path)) return OpenNetwork(port, path, baud);
    if (path == nullptr) {
        trace_.OpenFailed(port, "no device for this port number");
        return -1;
    }
    const char* reason = "";
    termios saved{};
    const int fd = Stopped() ? -1 : OpenLine(path, baud, reason, saved);
    if (fd < 0 && Stopped()) reason = "stopped";
    if (fd < 0) {
        trace_.OpenFailed(port, reason);
        ReportPortEvent("open-failed\t%s\n", reason);
        return -1;
    }
    static_assert(sizeof saved <= sizeof savedSettings_, "the saved settings must fit");
    std::memcpy(savedSettings_, &saved, sizeof saved);
    portHandle = fd;
    ResetCounts();
    trace_.Opened(port, baud);
    ReportPortEvent("opened\n");
    return fd;
}

int SerialPortTransport::Close() {
    if (portHandle == kNoPort) return 0;
    if (network_) {
        CloseNetwork();
        return 0;
    }
    const int fd = static_cast<int>(portHandle);
    // The line as it was found: a terminal opened by mistake must work again afterwards.
    termios saved{};
    std::memcpy(&saved, savedSettings_, sizeof saved);
    tcsetattr(fd, TCSANOW, &saved);
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    portHandle = kNoPort;
    trace_.Closed();
    ReportClosed();
    return 0;
}

int SerialPortTransport::WriteBlock(const std::uint8_t* bytes, int count) {
    if (portHandle == kNoPort) return 0;
    if (network_) return WriteNetwork(bytes, count);
    const int fd = static_cast<int>(portHandle);
    int done = 0;
    // A blocking line takes the whole block in one call; the loop only covers a signal or a
    // driver that takes part of it.
    while (done < count && !Stopped()) {
        const ssize_t written = ::write(fd, bytes + done, static_cast<std::size_t>(count - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<int>(written);
    }
    sent_ += static_cast<std::uint64_t>(done);
    if (done > 0) ++writes_;
    trace_.Bytes(LineTrace::Direction::kTx, bytes, static_cast<std::size_t>(done));
    if (done < count) trace_.Event(LineTrace::Direction::kTx, "failed");
    return done;
}

int SerialPortTransport::ReadAvailableWithin(std::uint8_t* destination, int capacity,
                                             std::uint32_t waitMs) {
    if (portHandle == kNoPort || capacity < 1) return -1;
    if (network_) return ReadNetwork(destination, capacity, waitMs);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::min(waitMs, readTimeout));
    const int fd = static_cast<int>(portHandle);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait[2] = {{fd, POLLIN, 0}, {StopFd(), POLLIN, 0}};
        const int ready = poll(wait, StopFd() < 0 ? 1 : 2,
                               left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && (wait[1].revents & POLLIN) != 0) {
            trace_.Event(LineTrace::Direction::kRx, "stopped");
            return -1;
        }
        if (ready == 0) {
            ++timeouts_;
            trace_.Event(LineTrace::Direction::kRx, "timeout");
            return 0;
        }
        if (ready < 0 || (wait[0].revents & POLLIN) == 0) break;
        // Everything already waiting comes with the first byte: one call for a whole answer.
        const ssize_t got = ::read(fd, destination, static_cast<std::size_t>(capacity));
        if (got > 0) {
            received_ += static_cast<std::uint64_t>(got);
            trace_.Bytes(LineTrace::Direction::kRx, destination, static_cast<std::size_t>(got));
            return static_cast<int>(got);
        }
        // End of file or an error: the line hung up or the device went away.
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) break;
        // A wake-up that brought no byte must not stretch the wait beyond the time-out.
        if (Clock::now() >= deadline) {
            ++timeouts_;
            trace_.Event(LineTrace::Direction::kRx, "timeout");
            return 0;
        }
    }
    trace_.Event(LineTrace::Direction::kRx, "failed");
    return -1;
}
