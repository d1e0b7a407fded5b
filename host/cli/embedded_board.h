// The embedded target: with --sim, a simulated board runs inside knqp on a pseudo-terminal,
// and keeps its memories between invocations in a per-user state file, as a board keeps its
// flash.
#pragma once

#include <memory>
#include <string>

#include "formats/device_database_file.h"
#include "host/cli/board_port.h"

namespace knqp {

// $XDG_STATE_HOME/knqp/DEVICE.hex, or ~/.local/state/knqp/DEVICE.hex.
std::string EmbeddedStatePath(const std::string& deviceName);

// One programmer per simulated board, as one holds a real board's line: a lock file beside the
// board's state file, held while the board runs and removed when it is released, so that locks
// of boards long unused do not pile up.
class BoardLock {
public:
    // Null when another knqp holds it (`*busy`) or with a message when it cannot be made.
    static std::unique_ptr<BoardLock> Take(const std::string& statePath, bool* busy,
                                           std::string* error);
    ~BoardLock();
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;

private:
    BoardLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_;
};

// Starts the board for `device` from its state file (a blank board when there is none or when
// `reset`); null with a message when it cannot run.
std::unique_ptr<BoardPort> StartEmbeddedBoard(const formats::DeviceRecord& device, bool reset,
                                              std::string* error);

}  // namespace knqp
