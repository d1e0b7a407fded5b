// The simulated boards of --sim-boards N, served by this process on pseudo-terminals while the
// workers program them. Board 1 is the embedded board of a single knqp (same state file), board
// K keeps its memories in DEVICE-K.state beside it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/device_database_file.h"

namespace sim {
class Board;
}

namespace knqp {

class SimBoards {
  public:
    SimBoards();
    ~SimBoards();

    // Starts `count` boards of `device` (blank ones when `reset`); false with a message.
    bool Start(const formats::DeviceRecord& device, int count, bool reset, std::string* error);
    std::string PortPath(std::size_t board) const;
    // Why board `board` no longer answers, when it is the board's own doing; empty otherwise.
    std::string Silence(std::size_t board) const;
    // Stops the boards and saves their memories; false with a message.
    bool Finish(std::string* error);

  private:
    struct Served;
    std::vector<std::unique_ptr<Served>> boards_;
};

}  // namespace knqp
