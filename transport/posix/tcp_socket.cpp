/*
 * Makes a TCP connection and moves bytes over it with non-blocking calls, so that each wait
 * happens in poll, where the stop descriptor can end it. Connect tries the host's addresses in
 * turn and keeps the first that answers in handle_, which SendAll and Receive then use until
 * Close. Both try the socket first or wait first as suits them, and turn an errno value into the
 * text the caller gets as its reason.
 */
#include "transport/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "transport/posix/line_stop.h"

namespace {

// A connection that takes longer than this on a healthy network is not going to be made.
constexpr int kConnectMs = 10000;
// A far end that takes no bytes for this long while we write has stalled.
constexpr int kSendStallMs = 10000;

std::string ConnectError(int error) {
    switch (error) {
        case ECONNREFUSED: return "connection refused (is the server running on that port?)";
        case ETIMEDOUT: return "no answer from the host (connection timed out)";
        case ENETUNREACH:
        case EHOSTUNREACH: return "no route to the host";
        default: return std::strerror(error);
    }
}

std::string LostError(int error) {
    return std::string("connection lost (") + std::strerror(error) + ")";
}

// Waits for `events` on `fd` or the stop signal: 1 ready, 0 time out, -1 stopped or failed.
int WaitFor(int fd, short events, int ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The deadline is fixed, so a signal that interrupts poll does not lengthen the wait. Time
        // already over is passed as 0 below, since poll takes a negative time-out as no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait[2] = {{fd, events, 0}, {StopFd(), POLLIN, 0}};
        const int ready = poll(wait, StopFd() < 0 ? 1 : 2,
                               left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR) continue;
        // The stop is looked at before the socket and wins when both are ready.
        if (ready < 0 || (ready > 0 && (wait[1].revents & POLLIN) != 0)) return -1;
        return ready > 0 ? 1 : 0;
    }
}

}  // namespace

bool TcpSocket::Connect(const std::string& host, const std::string& port, std::string* reason) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        *reason = lookup == EAI_NONAME || lookup == EAI_NODATA
                      ? "host unknown"
                      : lookup == EAI_AGAIN
                            ? "host unknown (no name server answered)"
                            : std::string("host unknown (") + gai_strerror(lookup) + ")";
        return false;
    }
    *reason = "no address for the host";
    // One name may give several addresses, say IPv6 and then IPv4. A failed one leaves its reason
    // and the loop goes on, so the caller sees the reason of the last one tried.
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                at->ai_protocol);
        if (fd < 0) {
            *reason = std::strerror(errno);
            continue;
        }
        int error = 0;
        if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                const int ready = WaitFor(fd, POLLOUT, kConnectMs);
                socklen_t size = sizeof error;
                if (ready == 1) {
                    // Writable means only that the attempt is over, for good or ill; SO_ERROR
                    // holds the result, 0 when connected.
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                } else {
                    // ECANCELED serves as a marker here, turned into "stopped" below.
                    error = ready == 0 ? ETIMEDOUT : ECANCELED;
                }
            }
        }
        if (error != 0) {
            *reason = error == ECANCELED ? "stopped" : ConnectError(error);
            ::close(fd);
            continue;
        }
        // Every packet goes out at once: the protocol waits for each answer.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        handle_ = fd;
        break;
    }
    freeaddrinfo(found);
    // An earlier address may have failed before this one connected; its reason must not outlive
    // the success.
    if (handle_ != kNone) reason->clear();
    return handle_ != kNone;
}

// True only when all `count` bytes were accepted by the socket. After a failure part of them may
// have gone out, and the caller is not told how many. Without a connection `reason` stays as it
// was.
bool TcpSocket::SendAll(const std::uint8_t* bytes, std::size_t count, std::string* reason) {
    if (handle_ == kNone) return false;
    const int fd = static_cast<int>(handle_);
    std::size_t done = 0;
    while (done < count) {
        if (Stopped()) return (*reason = "stopped", false);
        // MSG_NOSIGNAL: a connection closed by the far end then gives EPIPE instead of SIGPIPE,
        // which by default ends the process.
        const ssize_t sent = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The send buffer is full. The limit starts afresh at each such wait, so a slow far
            // end that keeps taking bytes may need longer in total.
            const int ready = WaitFor(fd, POLLOUT, kSendStallMs);
            if (ready == 1) continue;
            *reason = ready == 0 ? "connection lost (the far end took nothing for 10 s)"
                                 : "stopped";
            return false;
        }
        *reason = LostError(sent < 0 ? errno : EPIPE);
        return false;
    }
    return true;
}

// Returns as soon as some bytes are there, not when `capacity` is filled; 0 means time out, and an
// orderly close is -1 with a reason. A `waitMs` of 0 still picks up what has already arrived.
int TcpSocket::Receive(std::uint8_t* destination, int capacity, std::uint32_t waitMs,
                       std::string* reason) {
    if (handle_ == kNone || capacity < 1) return -1;
    const int fd = static_cast<int>(handle_);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = WaitFor(fd, POLLIN, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0) return (*reason = "stopped", -1);
        if (ready == 0) return 0;
        const ssize_t got = ::recv(fd, destination, static_cast<std::size_t>(capacity), 0);
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return (*reason = "connection lost (closed by the far end)", -1);
        // Woken without data: wait again, but only for what is left until the deadline.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (Clock::now() >= deadline) return 0;
            continue;
        }
        *reason = LostError(errno);
        return -1;
    }
}

void TcpSocket::Close() {
    if (handle_ == kNone) return;
    ::close(static_cast<int>(handle_));
    // Marks the socket closed, so a second Close cannot hit a descriptor number the system has
    // since given to something else.
    handle_ = kNone;
}
