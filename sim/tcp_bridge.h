// The board's line served over TCP on 127.0.0.1, as a port server would export it: raw bytes,
// or Telnet with the COM-PORT-OPTION (RFC 2217), whose settings and DTR/RTS levels it notes. It
// can model a board that enters its bootloader only after a given reset sequence: until the
// lines have gone through it, what the programmer sends never reaches the board.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "transport/reset_sequence.h"

namespace sim {

class TcpBridge {
  public:
    // `linePath`: the board's pseudo-terminal. `entry`: the reset sequence the board needs
    // (empty: none). `controlLog`: where the port settings and line levels are noted; empty
    // for nowhere.
    TcpBridge(std::string linePath, bool telnet, std::vector<ResetStep> entry,
              const std::string& controlLog);
    ~TcpBridge();
    // Listens on 127.0.0.1:port (0: any free port) and serves one connection at a time; the
    // port it listens on. Throws std::system_error.
    int Start(int port);
    void Stop();

  private:
    using Clock = std::chrono::steady_clock;
    struct Levels {
        int dtr = 0, rts = 0;
        Clock::time_point since;
    };
    void Serve();
    void ServeConnection(int connection);
    // Handles a subnegotiation of the COM-PORT-OPTION; the answer to send.
    std::vector<std::uint8_t> ComPort(const std::vector<std::uint8_t>& payload);
    bool EntrySeen() const;
    void Note(const std::string& text);

    std::string linePath_;
    bool telnet_;
    std::vector<ResetStep> entry_;
    std::ofstream log_;
    Clock::time_point started_ = Clock::now();
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    bool entered_;
    std::vector<Levels> history_;
};

}  // namespace sim
