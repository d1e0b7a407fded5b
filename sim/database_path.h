// Where the bundled device database is found.
#pragma once

#include <string>

namespace sim {

// PREFIX/share/knqp/devices.toml beside an installed executable (PREFIX/bin/...), else
// data/devices.toml of the source tree this was built from. Empty when neither exists.
std::string DefaultDatabasePath();

}  // namespace sim
