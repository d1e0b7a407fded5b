/*
 * Plays the programmer's side of the serial line for the simulator tests and supplies the boards
 * they talk to. A command is framed with start bytes, escapes and a checksum, written to the port,
 * and its answer is collected as raw line bytes until the end byte, the wanted count or a
 * deadline. Unframe then checks such an answer and takes the framing off. Boards start from a
 * fixed layout and a known byte pattern, so a test can work out what any untouched address holds.
 */
#include "line_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace simtest {

// Example: 00 02 sums to 02, so the checksum is FE and the line reads 0F 0F 00 02 FE 04.
Bytes Frame(const Bytes& data) {
    Bytes line = {0x0F, 0x0F};
    unsigned sum = 0;
    auto put = [&](std::uint8_t b) {
        // Bytes equal to a framing value get 05 in front, or the receiver would take them for a
        // start, end or escape byte. The escape itself is not part of the sum.
        if (b == 0x0F || b == 0x04 || b == 0x05) line.push_back(0x05);
        line.push_back(b);
    };
    for (std::uint8_t b : data) {
        put(b);
        sum += b;
    }
    // Makes data plus checksum 0 modulo 256. It goes through `put` because it can be a framing
    // value too: a sum of FB gives 05, sent as 05 05.
    put(static_cast<std::uint8_t>(-sum & 0xFF));
    line.push_back(0x04);
    return line;
}

LinePeer::LinePeer(const std::string& path) {
    // Non-blocking, since the deadlines are kept by poll; O_NOCTTY keeps the port from becoming
    // the test's controlling terminal.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << "cannot open " << path;
    if (fd_ < 0) return;
    termios settings{};
    tcgetattr(fd_, &settings);
    // Without raw mode the terminal layer would echo bytes, translate line ends and treat 04 as
    // end-of-file.
    cfmakeraw(&settings);
    tcsetattr(fd_, TCSANOW, &settings);
}

LinePeer::~LinePeer() {
    if (fd_ >= 0) close(fd_);
}

void LinePeer::Send(const Bytes& bytes) {
    // A short write fails the test, but the assertion leaves only this function: Exchange still
    // goes on to wait for an answer.
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

namespace {

// One byte within `timeout`: 1, 0 on time-out, -1 on end-of-file or error.
int ReadOne(int fd, std::uint8_t& byte, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return 0;
    ssize_t got = read(fd, &byte, 1);
    if (got == 1) return 1;
    // Nothing to read after all counts as a time-out; end-of-file and other errors mean the other
    // side is gone, which HungUp relies on.
    return got < 0 && errno == EAGAIN ? 0 : -1;
}

}  // namespace

Bytes LinePeer::Read(std::size_t count, std::chrono::milliseconds limit) {
    Bytes bytes;
    for (const Piece& piece : ReadPieces(count, limit)) {
        bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return bytes;
}

// Each piece is what one read returned, with its time, so the timing tests can see how an answer
// was split up. Fewer than `count` bytes come back on a time-out, a hang-up or an error.
std::vector<LinePeer::Piece> LinePeer::ReadPieces(std::size_t count,
                                                  std::chrono::milliseconds limit) {
    std::vector<Piece> pieces;
    std::size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0) break;
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        std::uint8_t buffer[4096];
        // Never asks for more than is still wanted; later bytes stay in the line for the next
        // read.
        const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - got));
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        // The time is taken after the read, so it is never earlier than the arrival of the bytes.
        pieces.push_back({std::chrono::steady_clock::now(), Bytes(buffer, buffer + n)});
        got += static_cast<std::size_t>(n);
    }
    return pieces;
}

// Returns the packet as it came, framing and escapes included, or the part received when time runs
// out or the line fails.
Bytes LinePeer::ReadPacket(std::chrono::milliseconds timeout) {
    Bytes bytes;
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool escaped = false;
    std::uint8_t byte = 0;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ReadOne(fd_, byte, left) != 1) return bytes;
        bytes.push_back(byte);
        // The first two bytes are the start bytes and take no part in the search for the end.
        if (bytes.size() <= 2) continue;
        // An escaped byte is data whatever its value: in 05 04 D7 04 only the last 04 ends the
        // packet.
        if (escaped) {
            escaped = false;
        } else if (byte == 0x05) {
            escaped = true;
        } else if (byte == 0x04) {
            return bytes;
        }
    }
}

Bytes LinePeer::Exchange(const Bytes& data, std::chrono::milliseconds timeout) {
    Send(Frame(data));
    return ReadPacket(timeout);
}

bool LinePeer::HungUp(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::uint8_t byte = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Bytes that still arrive are read and thrown away; only end-of-file or an error counts as
        // a hang-up.
        if (ReadOne(fd_, byte, 50ms) < 0) return true;
    }
    return false;
}

// Polls the log until it holds `count` lines whose second word is the direction mark. At the limit
// it returns the lines found, so callers must check the size.
std::vector<std::string> LoggedOnceThereAre(const std::string& path, char direction,
                                            std::size_t count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    while (true) {
        // The whole file is read afresh each round, so lines from the round before must go or they
        // would count twice.
        lines.clear();
        std::ifstream log(path);
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream words(line);
            std::string stamp, mark;
            if (words >> stamp >> mark && mark.size() == 1 && mark[0] == direction) {
                lines.push_back(line);
            }
        }
        if (lines.size() >= count || std::chrono::steady_clock::now() >= end) return lines;
        std::this_thread::sleep_for(5ms);
    }
}

sim::DeviceLayout TestLayout(int family) {
    // 32 KiB of program memory, 8 ID bytes, 14 configuration bytes and 256 EEPROM bytes; the hex
    // windows below must agree with these sizes.
    const std::map<int, std::int32_t> properties = {
        {5, 0x7FFF},    {6, 2},         {7, 2},         {2, 2},         {10, 1}, {41, 1},
        {43, 0x200000}, {44, 0x200007}, {60, 0x300000}, {61, 0x30000D}, {62, 1}, {63, 1},
        {71, 1},        {73, 0},        {74, 0},        {75, 0xFF},     {76, 1}, {77, 1},
    };
    auto property = [&](int n) {
        auto it = properties.find(n);
        return it == properties.end() ? 0 : it->second;
    };
    using sim::Area;
    return sim::LayoutFromProperties("TEST-" + std::to_string(family), family, property, 0x200,
                                     {{Area::kProgram, 0, 0, 0x8000},
                                      {Area::kId, 0x200000, 0x200000, 8},
                                      {Area::kConfig, 0x300000, 0x300000, 14},
                                      {Area::kEeprom, 0xF00000, 0, 0x100}});
}

// On false, `data` may hold a partly decoded packet and must not be used.
bool Unframe(const Bytes& line, Bytes& data) {
    data.clear();
    if (line.size() < 4 || line[0] != 0x0F || line[1] != 0x0F || line.back() != 0x04) return false;
    unsigned sum = 0;
    // Stops short of the end byte, so the checksum is decoded and summed with the data; a good
    // packet therefore sums to 0 and the checksum is dropped afterwards.
    for (std::size_t i = 2; i + 1 < line.size(); ++i) {
        if (line[i] == 0x05) ++i;
        data.push_back(line[i]);
        sum += line[i];
    }
    if (data.empty() || (sum & 0xFF) != 0) return false;
    data.pop_back();
    return true;
}

std::uint8_t Pattern(std::size_t index) {
    // 7 is odd, so 256 neighbouring indexes give 256 different bytes and a shifted read shows up.
    // Index 4 gives 31, or 1F.
    return static_cast<std::uint8_t>(index * 7 + 3);
}

// The index restarts in every area, so each one begins with 03.
sim::DeviceMemory PatternMemory(const sim::DeviceLayout& layout) {
    sim::DeviceMemory memory(layout);
    for (sim::Area area : sim::kAreas) {
        std::vector<std::uint8_t>& bytes = memory.Bytes(area);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = Pattern(i);
    }
    return memory;
}

RunningBoard::RunningBoard(const sim::DeviceLayout& layout, sim::BoardOptions options)
    : board(layout, std::move(options)) {
    // The memory is filled before the board starts, so no command can meet other contents, and the
    // port is opened only once the board runs.
    board.SetMemory(PatternMemory(layout));
    board.Start();
    line = std::make_unique<LinePeer>(board.PortPath());
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    char digits[8];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : " ", b);
        text += digits;
    }
    return text;
}

}  // namespace simtest
