// The programmer's end of a simulated board's line, driven byte by byte by the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/device_layout.h"
#include "sim/device_memory.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The framing written out here once more, for packets the tests send.
Bytes Frame(const Bytes& data);

class LinePeer {
  public:
    explicit LinePeer(const std::string& path);  // raw, like a serial port; fails the test if not
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    void Send(const Bytes& bytes);
    // `count` bytes, or those that arrived when `limit` ran out.
    Bytes Read(std::size_t count, std::chrono::milliseconds limit = 10s);
    // One packet, from its start bytes to its unescaped ETX; what arrived when `timeout` ends.
    Bytes ReadPacket(std::chrono::milliseconds timeout = 10s);
    // What one read took off the line, and when.
    struct Piece {
        std::chrono::steady_clock::time_point at;
        Bytes bytes;
    };
    // `count` bytes as the reads found them, or those that arrived when `limit` ran out.
    std::vector<Piece> ReadPieces(std::size_t count, std::chrono::milliseconds limit = 10s);
    // Sends a packet and reads one back.
    Bytes Exchange(const Bytes& data, std::chrono::milliseconds timeout = 10s);
    // True when the line reports end-of-file or an error within `timeout` (a hang-up).
    bool HungUp(std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
};

// The lines of a board's traffic log that start with `direction` ('>' packets in, '<' answers
// out), once there are `count` of them or `limit` has run out. The board logs a packet before it
// answers it, so once packet n+1 is in, whatever packet n brought is in as well.
std::vector<std::string> LoggedOnceThereAre(const std::string& path, char direction,
                                            std::size_t count,
                                            std::chrono::milliseconds limit = 10s);

// A byte-addressed device of family `family` shaped like the everyday ones: program memory
// 0x0000-0x7FFF with a 0x200-byte boot block, ID locations 0x200000-0x200007, configuration
// bytes 0x300000-0x30000D, 256 bytes of EEPROM from address 0.
sim::DeviceLayout TestLayout(int family = 176);

std::string Hex(const Bytes& bytes);

// The data bytes of a framed packet whose checksum is right (false otherwise).
bool Unframe(const Bytes& line, Bytes& data);

// Byte i of every memory of a PatternMemory.
std::uint8_t Pattern(std::size_t index);
sim::DeviceMemory PatternMemory(const sim::DeviceLayout& layout);

// A started board holding PatternMemory, with the line open.
struct RunningBoard {
    explicit RunningBoard(const sim::DeviceLayout& layout, sim::BoardOptions options = {});
    sim::Board board;
    std::unique_ptr<LinePeer> line;
};

}  // namespace simtest
