/*
 * Carries bytes between one TCP client at a time and the board's serial line, either raw or as
 * Telnet with RFC 2217 port control. Start opens a listener and a wake-up pipe and launches a
 * thread, which accepts a client, runs ServeConnection until it leaves, then accepts the next. In
 * Telnet mode commands are taken out of the stream, and DTR and RTS changes go into a timed
 * history. EntrySeen compares that history with the reset sequence, and client bytes are dropped
 * until it matches. Stop wakes and joins the thread before it closes the descriptors.
 */
#include "sim/tcp_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace sim {
namespace {

constexpr std::uint8_t kIac = 255, kDo = 253, kWill = 251, kSb = 250, kSe = 240, kComPort = 44;
// A change of a line held shorter than this is one of two commands that set both lines.
constexpr auto kMomentary = std::chrono::milliseconds(5);
// Timing of a network: a wait seen this much shorter than asked still counts.
constexpr auto kSlack = std::chrono::milliseconds(10);

// Appends to `out`, doubling 255 so that the peer does not read it as the start of a command: 1,
// 255, 2 becomes 1, 255, 255, 2.
void Escape(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out->push_back(bytes[i]);
        if (bytes[i] == kIac) out->push_back(kIac);
    }
}

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from `done`. MSG_NOSIGNAL
        // turns a closed connection into an error return instead of a SIGPIPE.
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

TcpBridge::TcpBridge(std::string linePath, bool telnet, std::vector<ResetStep> entry,
                     const std::string& controlLog)
    : linePath_(std::move(linePath)), telnet_(telnet), entry_(std::move(entry)),
      entered_(entry_.empty()) {
    if (!controlLog.empty()) log_.open(controlLog, std::ios::app);
    // The history starts with both lines released and is never emptied, so ComPort can rely on a
    // last entry. With no reset sequence, entered_ is already true and bytes pass from the start.
    history_.push_back(Levels{0, 0, Clock::now()});
}

TcpBridge::~TcpBridge() {
    Stop();
}

// Returns the port really bound, read back with getsockname because port 0 lets the system choose.
// When a step throws, the descriptors opened so far are closed by Stop, which the destructor
// calls.
int TcpBridge::Start(int port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    // The pipe must exist before the thread starts, since Serve polls its read end from the first
    // round.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    thread_ = std::thread([this] { Serve(); });
    return ntohs(address.sin_port);
}

void TcpBridge::Stop() {
    if (thread_.joinable()) {
        const char byte = 0;
        // This byte is never read, so the pipe stays readable: it ends the loop in ServeConnection
        // and then the accept loop in Serve. Reading it in the first would leave the second
        // waiting.
        ssize_t ignored = write(wake_[1], &byte, 1);
        (void)ignored;
        thread_.join();
    }
    // Closed only after the join, because the thread polls these descriptors. Setting them to -1
    // lets Stop run twice, as when the destructor follows an explicit call.
    for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Does nothing without an open log file. The stamp counts from started_, so 12345 ms is written as
// 12.345, and each line is flushed so that the log can be followed during the run.
void TcpBridge::Note(const std::string& text) {
    if (!log_.is_open()) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    log_ << stamp << text << std::endl;
}

void TcpBridge::Serve() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) return;
        if ((fds[1].revents & POLLIN) == 0) continue;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        const int on = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Note("connected");
        ServeConnection(connection);
        close(connection);
        Note("disconnected");
    }
}

bool TcpBridge::EntrySeen() const {
    // What the lines should have been, each for how long: the state after each change of the
    // sequence, then both released.
    std::vector<Levels> want;
    std::vector<std::chrono::milliseconds> hold;
    int dtr = 0, rts = 0;
    for (const ResetStep& step : entry_) {
        // A step that sets neither line is a wait and lengthens the state before it. A wait ahead
        // of the first change has no such state and is skipped.
        if (step.dtr < 0 && step.rts < 0) {
            if (!hold.empty()) hold.back() += std::chrono::milliseconds(step.waitMs);
            continue;
        }
        if (step.dtr >= 0) dtr = step.dtr;
        if (step.rts >= 0) rts = step.rts;
        want.push_back(Levels{dtr, rts, {}});
        hold.emplace_back(0);
    }
    if (dtr != 0 || rts != 0 || want.empty()) {
        want.push_back(Levels{0, 0, {}});
        hold.emplace_back(0);
    }
    // What they were, without the moments between two commands that set both.
    std::vector<Levels> seen;
    std::vector<std::chrono::milliseconds> held;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        // The last entry is still in force, so its length runs up to now, and the test below never
        // drops it as momentary. An earlier state held for 1 ms between two commands does
        // disappear.
        const Clock::time_point end = i + 1 < history_.size() ? history_[i + 1].since : Clock::now();
        const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(end - history_[i].since);
        if (i + 1 < history_.size() && length < kMomentary) continue;
        if (!seen.empty() && seen.back().dtr == history_[i].dtr && seen.back().rts == history_[i].rts) {
            held.back() += length;
            continue;
        }
        seen.push_back(history_[i]);
        held.push_back(length);
    }
    // A wait of nothing after the last change is no state of its own.
    std::vector<Levels> wanted;
    std::vector<std::chrono::milliseconds> holds;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // A change with no wait before the next one is half of setting both lines. DTR 1, RTS 1,
        // wait 100 ms thus becomes one state with both set for 100 ms, matching what the filter
        // above leaves of the history.
        if (i + 1 < want.size() && hold[i].count() == 0) continue;
        wanted.push_back(want[i]);
        holds.push_back(hold[i]);
    }
    if (seen.size() < wanted.size()) return false;
    // The lists are lined up at their ends: older activity does not matter, but the sequence must
    // be the latest thing the lines did.
    const std::size_t offset = seen.size() - wanted.size();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const Levels& s = seen[offset + i];
        if (s.dtr != wanted[i].dtr || s.rts != wanted[i].rts) return false;
        // The last state is still running, so its hold is not checked. For a wait of 100 ms, 90 ms
        // passes with the slack and 89 ms does not.
        if (i + 1 < wanted.size() && held[offset + i] + kSlack < holds[i]) return false;
    }
    return true;
}

// Takes a subnegotiation without its framing: p[0] is the option, p[1] the command and the rest
// its value. The answer repeats the value under the command plus 100, so 5 is answered as 105,
// with 255 doubled. A request without a command gets an empty answer.
std::vector<std::uint8_t> TcpBridge::ComPort(const std::vector<std::uint8_t>& p) {
    std::vector<std::uint8_t> answer = {kIac, kSb, kComPort};
    if (p.size() < 2) return {};
    const std::uint8_t command = p[1];
    answer.push_back(static_cast<std::uint8_t>(command + 100));
    Escape(p.data() + 2, p.size() - 2, &answer);
    answer.push_back(kIac);
    answer.push_back(kSe);
    const std::uint8_t value = p.size() > 2 ? p[2] : 0;
    switch (command) {
        case 1:
            if (p.size() >= 6) {
                // The rate comes as four bytes, highest first: 0, 1, 194, 0 gives 115200.
                Note("baud " + std::to_string((std::uint32_t{p[2]} << 24) | (std::uint32_t{p[3]} << 16) |
                                              (std::uint32_t{p[4]} << 8) | p[5]));
            }
            break;
        case 2: Note("data bits " + std::to_string(value)); break;
        case 3: Note(value == 1 ? "parity none" : "parity " + std::to_string(value)); break;
        case 4: Note(value == 1 ? "stop bits 1" : "stop bits code " + std::to_string(value)); break;
        case 12: Note("purge " + std::to_string(value)); break;
        case 5: {
            Levels now = history_.back();
            if (value == 8 || value == 9) now.dtr = value == 8;
            if (value == 11 || value == 12) now.rts = value == 11;
            if (value == 1) Note("no flow control");
            if (value >= 8 && value <= 12 && value != 10) {
                Note(std::string(value <= 9 ? "DTR " : "RTS ") + (value == 8 || value == 11 ? "1" : "0"));
                // Repeating a level adds no entry. The running state keeps the time it began, so
                // its measured hold is not cut short.
                if (now.dtr != history_.back().dtr || now.rts != history_.back().rts) {
                    now.since = Clock::now();
                    history_.push_back(now);
                    // Dropping the oldest entry bounds the history; EntrySeen matches from the
                    // newest end.
                    if (history_.size() > 64) history_.erase(history_.begin());
                }
            }
            break;
        }
        default: break;
    }
    return answer;
}

void TcpBridge::ServeConnection(int connection) {
    const int line = open(linePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line < 0) return;
    termios raw{};
    if (tcgetattr(line, &raw) == 0) {
        // Raw mode keeps the terminal from echoing, translating line ends or acting on control
        // characters in binary data.
        cfmakeraw(&raw);
        tcsetattr(line, TCSANOW, &raw);
    }
    // The parser state, `verb` and `sub` live outside the loop, because one read may end in the
    // middle of a Telnet command and the next must carry on from there.
    enum class State { kData, kIac, kOption, kSub, kSubIac } state = State::kData;
    std::uint8_t verb = 0;
    std::vector<std::uint8_t> sub;
    bool open = true;
    while (open) {
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {connection, POLLIN, 0}, {line, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) break;
        if ((fds[2].revents & POLLIN) != 0) {
            std::uint8_t buffer[4096];
            const ssize_t got = read(line, buffer, sizeof buffer);
            if (got > 0) {
                std::vector<std::uint8_t> out;
                if (telnet_) {
                    Escape(buffer, static_cast<std::size_t>(got), &out);
                } else {
                    out.assign(buffer, buffer + got);
                }
                if (!SendAll(connection, out)) break;
            }
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        std::uint8_t buffer[4096];
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        std::vector<std::uint8_t> data, reply;
        for (ssize_t i = 0; i < got; ++i) {
            const std::uint8_t byte = buffer[i];
            if (!telnet_) {
                data.push_back(byte);
                continue;
            }
            switch (state) {
                case State::kData:
                    if (byte == kIac) state = State::kIac; else data.push_back(byte);
                    break;
                case State::kIac:
                    // 255 has to be tested first, as it would also satisfy the comparison with
                    // kWill. That comparison then covers 251 to 254, the negotiation verbs, which
                    // are followed by an option byte.
                    if (byte == kIac) {
                        data.push_back(byte);
                        state = State::kData;
                    } else if (byte >= kWill) {
                        verb = byte;
                        state = State::kOption;
                    } else if (byte == kSb) {
                        sub.clear();
                        state = State::kSub;
                    } else {
                        state = State::kData;
                    }
                    break;
                case State::kOption:
                    if (verb == kWill && byte == kComPort) {
                        reply.insert(reply.end(), {kIac, kDo, kComPort});
                        Note("COM-PORT-OPTION taken");
                    }
                    state = State::kData;
                    break;
                case State::kSub:
                    if (byte == kIac) state = State::kSubIac; else sub.push_back(byte);
                    break;
                case State::kSubIac:
                    if (byte == kSe) {
                        if (!sub.empty() && sub[0] == kComPort) {
                            std::vector<std::uint8_t> answer = ComPort(sub);
                            reply.insert(reply.end(), answer.begin(), answer.end());
                        }
                        state = State::kData;
                    } else {
                        // Inside a subnegotiation a doubled 255 stands for one value byte, while
                        // 255 followed by kSe ends it.
                        if (byte == kIac) sub.push_back(kIac);
                        state = State::kSub;
                    }
                    break;
            }
        }
        if (!reply.empty() && !SendAll(connection, reply)) break;
        if (data.empty()) continue;
        // Tested only when data arrives, after the commands read along with it have been applied.
        // Once set, entered_ stays true here, so later DTR or RTS changes do not stop the
        // forwarding.
        if (!entered_ && EntrySeen()) {
            entered_ = true;
            Note("reset sequence seen: the bootloader runs");
        }
        if (!entered_) {
            Note(std::to_string(data.size()) + " bytes ignored: the bootloader is not running");
            continue;
        }
        for (std::size_t done = 0; done < data.size();) {
            // The terminal is non-blocking, so a write may take only part of the data. EAGAIN
            // means there is no room: wait up to 100 ms for some, then try again from `done`.
            const ssize_t written = write(line, data.data() + done, data.size() - done);
            if (written < 0 && errno == EAGAIN) {
                pollfd out = {line, POLLOUT, 0};
                poll(&out, 1, 100);
                continue;
            }
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
    }
    close(line);
}

}  // namespace sim
