#include "transport/tcp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "transport/win32/line_stop.h"

namespace {

constexpr DWORD kConnectMs = 10000;
constexpr DWORD kSendStallMs = 10000;

SOCKET Socket(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

bool StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string ErrorWords(int error) {
    switch (error) {
        case WSAECONNREFUSED: return "connection refused (is the server running on that port?)";
        case WSAETIMEDOUT: return "no answer from the host (connection timed out)";
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH: return "no route to the host";
        default: return "Winsock error " + std::to_string(error);
    }
}

// Waits until the socket can be read (or written, for a connect) or the stop event is set,
// in slices so that a stop ends the wait soon: 1 ready, 0 time out, -1 stopped or failed.
int WaitFor(SOCKET s, bool write, DWORD ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (Stopped()) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const long slice = left.count() < 50 ? (left.count() > 0 ? static_cast<long>(left.count()) : 0) : 50;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        timeval wait = {0, slice * 1000};
        const int result = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
        if (result < 0) return -1;
        if (result > 0) return 1;
        if (left.count() <= 0) return 0;
    }
}

}  // namespace

bool TcpSocket::Connect(const std::string& host, const std::string& port, std::string* reason) {
    Close();
    if (!StartWinsock()) return (*reason = "Winsock does not start", false);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        *reason = lookup == WSAHOST_NOT_FOUND || lookup == WSANO_DATA
                      ? "host unknown"
                      : lookup == WSATRY_AGAIN ? "host unknown (no name server answered)"
                                               : "host unknown (error " + std::to_string(lookup) + ")";
        return false;
    }
    *reason = "no address for the host";
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        SOCKET s = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        int error = 0;
        if (connect(s, at->ai_addr, static_cast<int>(at->ai_addrlen)) != 0) {
            error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                const int ready = WaitFor(s, true, kConnectMs);
                int size = sizeof error;
                error = 0;
                if (ready == 1) {
                    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
                } else {
                    error = ready == 0 ? WSAETIMEDOUT : -1;
                }
            }
        }
        if (error != 0) {
            *reason = error == -1 ? "stopped" : ErrorWords(error);
            closesocket(s);
            continue;
        }
        u_long blocking = 0;
        ioctlsocket(s, FIONBIO, &blocking);
        const DWORD stall = kSendStallMs;
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&stall), sizeof stall);
        const BOOL on = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
        handle_ = static_cast<std::intptr_t>(s);
        break;
    }
    freeaddrinfo(found);
    if (handle_ != kNone) reason->clear();
    return handle_ != kNone;
}

bool TcpSocket::SendAll(const std::uint8_t* bytes, std::size_t count, std::string* reason) {
    if (handle_ == kNone) return false;
    std::size_t done = 0;
    while (done < count) {
        if (Stopped()) return (*reason = "stopped", false);
        const int sent = send(Socket(handle_), reinterpret_cast<const char*>(bytes + done),
                              static_cast<int>(count - done), 0);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        *reason = "connection lost (" + ErrorWords(WSAGetLastError()) + ")";
        return false;
    }
    return true;
}

int TcpSocket::Receive(std::uint8_t* destination, int capacity, std::uint32_t waitMs,
                       std::string* reason) {
    if (handle_ == kNone || capacity < 1) return -1;
    {
        const int ready = WaitFor(Socket(handle_), false, waitMs);
        if (ready < 0) return (*reason = "stopped", -1);
        if (ready == 0) return 0;
    }
    const int got = recv(Socket(handle_), reinterpret_cast<char*>(destination), capacity, 0);
    if (got > 0) return got;
    if (got == 0) return (*reason = "connection lost (closed by the far end)", -1);
    *reason = "connection lost (" + ErrorWords(WSAGetLastError()) + ")";
    return -1;
}

void TcpSocket::Close() {
    if (handle_ == kNone) return;
    closesocket(Socket(handle_));
    handle_ = kNone;
}
