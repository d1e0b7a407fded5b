// Serial ports reached over the network: "socket://HOST:PORT" carries the line's bytes as they
// are over TCP; "rfc2217://HOST:PORT" speaks Telnet with the COM-PORT-OPTION (RFC 2217), which
// sets the far port's baud rate and line format and drives its DTR and RTS lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/reset_sequence.h"
#include "transport/tcp_socket.h"

// True when `name` is a network port, whether or not the rest of it is well formed.
bool IsNetworkPort(const char* name);

// Telnet's side of the byte stream: 0xFF (IAC) doubled in the data, and the commands the far
// end sends among the data taken out of it.
class TelnetStream {
public:
    struct Command {
        std::uint8_t verb = 0;    // WILL, WONT, DO, DONT, or SB for a subnegotiation
        std::uint8_t option = 0;  // the option; for SB the first byte of `payload`
        std::vector<std::uint8_t> payload;  // SB only: the bytes between SB and IAC SE
    };
    static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252,
                                  kWill = 251, kSb = 250, kSe = 240;

    static void Escape(const std::uint8_t* bytes, std::size_t count,
                       std::vector<std::uint8_t>* out);
    // Appends the data among `bytes` to `data` and the commands to `commands`; a command cut
    // between two calls is completed by the next.
    void Take(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* data,
              std::vector<Command>* commands);

private:
    enum class State { kData, kIac, kOption, kSub, kSubIac };
    State state_ = State::kData;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
};

class NetworkPort {
public:
    // False with `reason` set; nothing stays open then. `reset`: steps to drive once the line
    // is set, or null.
    bool Open(const char* name, std::int32_t baud, std::uint32_t answerMs,
              const std::vector<ResetStep>* reset, std::string* reason);
    void Close();
    // Bytes written: `count`, or fewer when the connection failed (Failure() says why).
    int Write(const std::uint8_t* bytes, int count);
    // As Transport::ReadAvailableWithin: 1..capacity bytes, 0 after `waitMs` without one, -1
    // when the connection failed (Failure() says why).
    int Read(std::uint8_t* destination, int capacity, std::uint32_t waitMs);
    const std::string& Failure() const { return failure_; }
    std::intptr_t Handle() const { return socket_.Handle(); }

private:
    bool Attempt(const std::string& host, const std::string& port, std::int32_t baud,
                 std::uint32_t answerMs, const std::vector<ResetStep>* reset,
                 std::string* reason);
    bool Send(const std::vector<std::uint8_t>& bytes);
    void SendComPort(std::uint8_t command, const std::vector<std::uint8_t>& value);
    bool SetLines(int dtr, int rts);
    // Answers what the far end asks; notes the replies to our settings.
    void Handle(const std::vector<TelnetStream::Command>& commands);
    // Receives until the far end has confirmed the settings and the purge, or `ms` passed.
    bool AwaitConfirmation(std::int32_t baud, std::uint32_t ms, std::string* reason);

    TcpSocket socket_;
    bool telnet_ = false;
    TelnetStream stream_;
    std::vector<std::uint8_t> refused_;  // options we already declined
    bool comPortRefused_ = false;
    bool lostEarly_ = false;  // the far end closed before it answered the settings
    bool baudConfirmed_ = false;
    std::uint32_t confirmedBaud_ = 0;
    bool purged_ = false;
    std::vector<std::uint8_t> pending_;  // data that came with the confirmation
    std::string failure_;
};
