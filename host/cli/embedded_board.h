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

// Starts the board for `device` from its state file (a blank board when there is none or when
// `reset`); null with a message when it cannot run.
std::unique_ptr<BoardPort> StartEmbeddedBoard(const formats::DeviceRecord& device, bool reset,
                                              std::string* error);

}  // namespace knqp
