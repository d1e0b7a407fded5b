// A simulated board on a pseudo-terminal, served by a thread of the calling process.
//
//   sim::Board board(sim::LayoutFromRecord(*database.Find("KV176-32K")), options);
//   board.Start();                       // the port is open for a programmer from here on
//   UseSerialPort(board.PortPath());
//   board.Stop();                        // saves the state file when one is given
//   sim::DeviceMemory memory = board.Memory();
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/board_options.h"
#include "sim/device_layout.h"
#include "sim/device_memory.h"
#include "sim/traffic_log.h"

namespace sim {

class PseudoTerminal;

class Board {
  public:
    explicit Board(DeviceLayout layout, BoardOptions options = {});
    ~Board();  // stops a running board
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // A reset: loads the state file (when given and present), opens the log, creates the
    // pseudo-terminal and its link, starts serving. A board whose bootloader was erased before
    // this reset never answers. Throws std::runtime_error (std::system_error for the
    // pseudo-terminal) with a one-line message; nothing is left running then.
    void Start();
    // Stops serving, removes the link, closes the line and saves the state file. Throws
    // std::runtime_error when the state cannot be saved (the board is stopped all the same).
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // The serving side, as a programmer opens it (e.g. /dev/pts/7); empty when not running.
    std::string PortPath() const;

    // A copy of the memories, taken while nothing is being written.
    DeviceMemory Memory() const;
    void SetMemory(const DeviceMemory& memory);  // same layout; throws std::invalid_argument
    // Intel HEX through the device's hex map: formats::HexError with file and line.
    void LoadHex(const std::string& path);
    void DumpHex(const std::string& path) const;

    TrafficCounters Counters() const;
    bool BootloaderErased() const;
    // False after a reset that found the bootloader erased.
    bool Answering() const { return answering_; }

  private:
    void Serve();

    const BoardOptions options_;
    mutable std::mutex lock_;  // memory_ and counters_
    DeviceMemory memory_;
    TrafficCounters counters_;
    TrafficLog log_;
    std::unique_ptr<PseudoTerminal> terminal_;
    std::string portPath_;
    bool answering_ = true;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
