// A TCP connection for the network ports, one backend per system (posix/, win32/). Every wait
// also ends when the host's stop signal is given (as the serial backends' waits do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket() { Close(); }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // False with `reason` in a user's words ("connection refused", "host unknown", ...).
    bool Connect(const std::string& host, const std::string& port, std::string* reason);
    // False when the connection is lost (or stopped) before every byte went out.
    bool SendAll(const std::uint8_t* bytes, std::size_t count, std::string* reason);
    // Bytes received (1..capacity); 0 when nothing came within `waitMs`; -1 when the connection
    // ended or failed, or the stop signal came, with `reason` set.
    int Receive(std::uint8_t* destination, int capacity, std::uint32_t waitMs,
                std::string* reason);
    void Close();
    bool IsOpen() const { return handle_ != kNone; }
    std::intptr_t Handle() const { return handle_; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};
