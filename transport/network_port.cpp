#include "transport/network_port.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "transport/line_pause.h"

namespace {

constexpr const char kRaw[] = "socket://";
constexpr const char kRfc2217[] = "rfc2217://";

constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// COM-PORT-OPTION commands of the client; the server answers each with the command + 100.
constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                       kSetControl = 5, kPurgeData = 12, kServerOffset = 100;
// SET-CONTROL values.
constexpr std::uint8_t kNoFlowControl = 1, kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
constexpr std::uint8_t kParityNone = 1, kOneStopBit = 1, kPurgeBoth = 3;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// HOST:PORT (HOST may be [an IPv6 address]); false with `reason` for anything else.
bool SplitAddress(const std::string& address, std::string* host, std::string* port,
                  std::string* reason) {
    // The last colon separates the port, so the colons inside a bracketed IPv6 host stay with the
    // host: [::1]:4000 gives ::1 and 4000.
    const std::size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
        *host = address.substr(0, colon);
        *port = address.substr(colon + 1);
        if (host->size() > 2 && host->front() == '[' && host->back() == ']') {
            *host = host->substr(1, host->size() - 2);
        }
    }
    // At most five digits, so std::stoul below can neither throw nor overflow; 99999 gets through
    // here and is turned down by the range check. The order of the tests in the next condition
    // matters for the same reason: !digits has to come before the conversions.
    const bool digits = !port->empty() && port->size() <= 5 &&
                        port->find_first_not_of("0123456789") == std::string::npos;
    if (colon == std::string::npos || host->empty() || !digits || std::stoul(*port) == 0 ||
        std::stoul(*port) > 65535) {
        *reason = "give a network port as socket://HOST:PORT or rfc2217://HOST:PORT (a TCP "
                  "port 1 to 65535)";
        return false;
    }
    return true;
}

}  // namespace

// A null name is simply not a network port. The prefixes are compared case-sensitively.
bool IsNetworkPort(const char* name) {
    return name != nullptr && (StartsWith(name, kRaw) || StartsWith(name, kRfc2217));
}

// Appends to `out` without clearing it, doubling each IAC so that the receiver does not take it
// for the start of a command: 01 FF 02 becomes 01 FF FF 02.
void TelnetStream::Escape(const std::uint8_t* bytes, std::size_t count,
                          std::vector<std::uint8_t>* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out->push_back(bytes[i]);
        if (bytes[i] == kIac) out->push_back(kIac);
    }
}

// A state machine that handles one byte at a time and keeps its state between calls, so a command
// cut in two by TCP is completed by the next call. Both outputs are appended to. A byte yields at
// most one data byte, which is what lets Read decode back into its own buffer.
void TelnetStream::Take(const std::uint8_t* bytes, std::size_t count,
                        std::vector<std::uint8_t>* data, std::vector<Command>* commands) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
            case State::kData:
                if (byte == kIac) {
                    state_ = State::kIac;
                } else {
                    data->push_back(byte);
                }
                break;
            case State::kIac:
                // A doubled IAC is one data byte of that value, the reverse of Escape.
                if (byte == kIac) {
                    data->push_back(kIac);
                    state_ = State::kData;
                } else if (byte >= kWill) {
                    // WILL, WONT, DO and DONT are the codes from kWill up; IAC, which is higher
                    // still, was dealt with by the branch above. The option number follows in the
                    // next byte.
                    verb_ = byte;
                    state_ = State::kOption;
                } else if (byte == kSb) {
                    sub_.clear();
                    state_ = State::kSub;
                } else {
                    state_ = State::kData;  // NOP, GA and the like carry nothing for us
                }
                break;
            case State::kOption:
                commands->push_back(Command{verb_, byte, {}});
                state_ = State::kData;
                break;
            case State::kSub:
                if (byte == kIac) {
                    state_ = State::kSubIac;
                } else {
                    sub_.push_back(byte);
                }
                break;
            case State::kSubIac:
                if (byte == kSe) {
                    // The payload keeps the option number at index 0, so for a COM-PORT answer
                    // index 1 is the command and the value starts at index 2. An empty block gets
                    // option 0, and Handle passes over it because its payload is too short.
                    commands->push_back(Command{kSb, sub_.empty() ? std::uint8_t{0} : sub_[0],
                                                sub_});
                    state_ = State::kData;
                } else {
                    if (byte == kIac) sub_.push_back(kIac);
                    state_ = State::kSub;
                }
                break;
        }
    }
}

bool NetworkPort::Open(const char* name, std::int32_t baud, std::uint32_t answerMs,
                       const std::vector<ResetStep>* reset, std::string* reason) {
    Close();
    telnet_ = StartsWith(name, kRfc2217);
    const std::string address = name + std::strlen(telnet_ ? kRfc2217 : kRaw);
    std::string host, port;
    if (!SplitAddress(address, &host, &port, reason)) return false;
    if (!telnet_ && reset != nullptr) {
        *reason = "a raw TCP port carries no DTR or RTS for a reset sequence; use rfc2217://";
        return false;
    }
    // A server may still be letting go of the previous connection to its port, and drops a
    // new one at once then: that one is tried again for a moment.
    using Clock = std::chrono::steady_clock;
    // The limit is looked at only after a failed attempt, so it bounds when a new attempt may
    // begin, not how long Open takes in total.
    const Clock::time_point retryUntil = Clock::now() + std::chrono::seconds(3);
    for (;;) {
        reason->clear();
        if (Attempt(host, port, baud, answerMs, reset, reason)) return true;
        Close();
        // Only a connection that was made and then lost is retried; a failed Connect leaves
        // lostEarly_ false. The test also depends on the wording of the reason, so changing
        // "connection lost" where that text is made would switch the retry off.
        const bool early = lostEarly_ && reason->rfind("connection lost", 0) == 0;
        if (!early || Clock::now() >= retryUntil) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool NetworkPort::Attempt(const std::string& host, const std::string& port, std::int32_t baud,
                          std::uint32_t answerMs, const std::vector<ResetStep>* reset,
                          std::string* reason) {
    lostEarly_ = false;
    if (!socket_.Connect(host, port, reason)) return false;
    // Until the settings are confirmed, a lost connection is one the server dropped at once.
    lostEarly_ = true;
    if (!telnet_) {
        // Whatever the far end sent before this operation is no answer to it.
        std::uint8_t stale[512];
        std::string ignored;
        // Zero wait: the loop takes what has already arrived and ends at the first empty read. A
        // negative result is a failed connection.
        int got = 0;
        while ((got = socket_.Receive(stale, sizeof stale, 0, &ignored)) > 0) {
        }
        if (got < 0) return (*reason = ignored, Close(), false);
        return true;
    }
    // Every attempt starts with a fresh parser and cleared flags; a half-read command or a
    // confirmation from the previous connection would otherwise count for this one.
    stream_ = TelnetStream();
    refused_.clear();
    comPortRefused_ = baudConfirmed_ = purged_ = false;
    pending_.clear();
    // Offers COM-PORT control, and asks for binary transfer and suppressed go-ahead in both
    // directions. The settings follow without waiting for the replies, which AwaitConfirmation
    // reads later.
    std::vector<std::uint8_t> hello = {
        TelnetStream::kIac, TelnetStream::kWill, kComPort,         TelnetStream::kIac,
        TelnetStream::kWill, kBinary,            TelnetStream::kIac, TelnetStream::kDo,
        kBinary,            TelnetStream::kIac,  TelnetStream::kWill, kSuppressGoAhead,
        TelnetStream::kIac, TelnetStream::kDo,   kSuppressGoAhead};
    // The reason is copied before Close, which clears failure_. The same order matters at each
    // failure exit below.
    if (!Send(hello)) return (*reason = failure_, Close(), false);
    const std::uint32_t rate = static_cast<std::uint32_t>(baud);
    // The rate goes as four bytes, highest first: 9600 is 00 00 25 80. The results of these sends
    // are not checked one by one, since a failure stays in failure_ and SetLines reports it.
    SendComPort(kSetBaudRate, {static_cast<std::uint8_t>(rate >> 24),
                               static_cast<std::uint8_t>(rate >> 16),
                               static_cast<std::uint8_t>(rate >> 8),
                               static_cast<std::uint8_t>(rate)});
    SendComPort(kSetDataSize, {8});
    SendComPort(kSetParity, {kParityNone});
    SendComPort(kSetStopSize, {kOneStopBit});
    SendComPort(kSetControl, {kNoFlowControl});
    if (!SetLines(0, 0)) return (*reason = failure_, Close(), false);
    if (reset != nullptr) {
        // Either callback ends the sequence by returning false with failure_ set, so there is
        // always a reason to report. "stopped" does not match the retry test in Open, so a stop is
        // final.
        const bool done = RunResetSequence(
            *reset, [this](int dtr, int rts) { return SetLines(dtr, rts); },
            [this](std::uint32_t ms) {
                if (PauseUnlessStopped(ms)) return true;
                failure_ = "stopped";
                return false;
            });
        if (!done) return (*reason = failure_, Close(), false);
    }
    // What the board sent before this point (a reset's start-up text) is no answer.
    SendComPort(kPurgeData, {kPurgeBoth});
    if (!failure_.empty()) return (*reason = failure_, Close(), false);
    if (!AwaitConfirmation(baud, answerMs, reason)) {
        if (reason->empty()) *reason = failure_;
        Close();
        return false;
    }
    return true;
}

// Clearing failure_ is what makes Send usable again for the next connection. lostEarly_ is left
// alone because Open reads it after calling this.
void NetworkPort::Close() {
    socket_.Close();
    failure_.clear();
    pending_.clear();
}

// Once a send or receive has failed, nothing more is sent and the first reason is kept. Callers
// can therefore issue several sends and check failure_ once at the end.
bool NetworkPort::Send(const std::vector<std::uint8_t>& bytes) {
    if (!failure_.empty()) return false;
    return socket_.SendAll(bytes.data(), bytes.size(), &failure_);
}

void NetworkPort::SendComPort(std::uint8_t command, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> bytes = {TelnetStream::kIac, TelnetStream::kSb, kComPort, command};
    // Only the value is escaped; the IAC bytes of the frame must stay single to be read as
    // commands. A rate of 65280 (00 00 FF 00) thus travels as 00 00 FF FF 00.
    TelnetStream::Escape(value.data(), value.size(), &bytes);
    bytes.push_back(TelnetStream::kIac);
    bytes.push_back(TelnetStream::kSe);
    Send(bytes);
}

bool NetworkPort::SetLines(int dtr, int rts) {
    SendComPort(kSetControl, {dtr != 0 ? kDtrOn : kDtrOff});
    SendComPort(kSetControl, {rts != 0 ? kRtsOn : kRtsOff});
    // Also false when an earlier send failed, not just these two.
    return failure_.empty();
}

void NetworkPort::Handle(const std::vector<TelnetStream::Command>& commands) {
    for (const TelnetStream::Command& command : commands) {
        const std::uint8_t option = command.option;
        const bool ours = option == kBinary || option == kSuppressGoAhead || option == kComPort;
        // The server declines COM-PORT control, which ends the wait in AwaitConfirmation at once
        // instead of at its deadline.
        if (command.verb == TelnetStream::kDont && option == kComPort) comPortRefused_ = true;
        if ((command.verb == TelnetStream::kDo || command.verb == TelnetStream::kWill) && !ours) {
            // Declined once: answering every repeat could go on for ever.
            bool already = false;
            for (std::uint8_t refused : refused_) already = already || refused == option;
            if (already) continue;
            refused_.push_back(option);
            // A DO is declined with WONT and a WILL with DONT. The options named in `ours` get no
            // reply here, as the opening message has already stated our side of them.
            Send({TelnetStream::kIac,
                  command.verb == TelnetStream::kDo ? TelnetStream::kWont : TelnetStream::kDont,
                  option});
        }
        if (command.verb != TelnetStream::kSb || command.payload.size() < 2 ||
            command.payload[0] != kComPort) {
            continue;
        }
        const std::vector<std::uint8_t>& p = command.payload;
        // Six bytes are the option, the answer code and the four of the rate: 44 101 00 00 25 80
        // confirms 9600.
        if (p[1] == kServerOffset + kSetBaudRate && p.size() >= 6) {
            baudConfirmed_ = true;
            confirmedBaud_ = (std::uint32_t{p[2]} << 24) | (std::uint32_t{p[3]} << 16) |
                             (std::uint32_t{p[4]} << 8) | p[5];
        }
        if (p[1] == kServerOffset + kPurgeData) purged_ = true;
    }
}

bool NetworkPort::AwaitConfirmation(std::int32_t baud, std::uint32_t ms, std::string* reason) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    // Both answers are needed: the rate shows that the settings were taken, and the purge answer
    // marks where fresh data begins.
    while (!(baudConfirmed_ && purged_) && !comPortRefused_) {
        // Rounded up, so that a remainder of 0.4 ms still waits 1 ms rather than ending early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            *reason = "the server did not confirm the line settings within " +
                      std::to_string(ms / 1000.0).substr(0, 3) +
                      " s (is it an RFC 2217 server? a raw TCP port is socket://)";
            return false;
        }
        std::uint8_t raw[512];
        const int got = socket_.Receive(raw, sizeof raw, static_cast<std::uint32_t>(left.count()),
                                        &failure_);
        if (got < 0) {
            *reason = failure_;
            return false;
        }
        std::vector<std::uint8_t> data;
        std::vector<TelnetStream::Command> commands;
        stream_.Take(raw, static_cast<std::size_t>(got), &data, &commands);
        Handle(commands);
        // Data before the purge's answer came before the purge.
        if (purged_) pending_.insert(pending_.end(), data.begin(), data.end());
        // Handle may have failed to send a refusal; it returns nothing, so the failure shows only
        // here.
        if (!failure_.empty()) return (*reason = failure_, false);
    }
    if (comPortRefused_) {
        *reason = "the server takes no RFC 2217 port settings (a raw TCP port is socket://)";
        return false;
    }
    // A server may answer with the rate it really set. A different one fails the opening, since
    // the two ends of the line would not understand each other.
    if (confirmedBaud_ != static_cast<std::uint32_t>(baud)) {
        *reason = "the far port did not take " + std::to_string(baud) + " baud (it answered " +
                  std::to_string(confirmedBaud_) + ")";
        return false;
    }
    return true;
}

// All or nothing: returns `count` or 0. The result counts the caller's bytes, not the doubled IACs
// added on the way.
int NetworkPort::Write(const std::uint8_t* bytes, int count) {
    if (!socket_.IsOpen() || count <= 0) return 0;
    if (!telnet_) return socket_.SendAll(bytes, static_cast<std::size_t>(count), &failure_)
                             ? count
                             : 0;
    std::vector<std::uint8_t> escaped;
    escaped.reserve(static_cast<std::size_t>(count) + 8);
    TelnetStream::Escape(bytes, static_cast<std::size_t>(count), &escaped);
    return Send(escaped) ? count : 0;
}

// Returns the number of bytes stored, 0 when none came within `waitMs`, and -1 on a failure, a
// closed port or no room.
int NetworkPort::Read(std::uint8_t* destination, int capacity, std::uint32_t waitMs) {
    if (!socket_.IsOpen() || capacity < 1) return -1;
    // Bytes that arrived while Open was still confirming go out first, without waiting. With 5
    // held and room for 3, one call returns 3 and the next 2.
    if (!pending_.empty()) {
        const int n = std::min(capacity, static_cast<int>(pending_.size()));
        std::memcpy(destination, pending_.data(), static_cast<std::size_t>(n));
        pending_.erase(pending_.begin(), pending_.begin() + n);
        return n;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // Never negative, so at least one receive is made even when `waitMs` is 0.
        const std::uint32_t wait = left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0;
        const int got = socket_.Receive(destination, capacity, wait, &failure_);
        if (got <= 0 || !telnet_) return got;
        std::vector<std::uint8_t> data;
        std::vector<TelnetStream::Command> commands;
        // `destination` first holds the raw bytes and is then overwritten with the decoded ones.
        stream_.Take(destination, static_cast<std::size_t>(got), &data, &commands);
        Handle(commands);
        if (!failure_.empty()) return -1;
        // Fewer data bytes than received ones: they fit.
        if (!data.empty()) {
            std::memcpy(destination, data.data(), data.size());
            return static_cast<int>(data.size());
        }
        // Only commands came in and the time is up. Otherwise the loop waits again for what is
        // left of the same deadline, so Telnet traffic does not lengthen the wait.
        if (wait == 0) return 0;
    }
}
