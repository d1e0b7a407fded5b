// Where the bundled device database is found.
#pragma once

#include <string>

namespace sim {

// PREFIX/share/knqp/devices.toml beside an installed executable (PREFIX/bin/...), else
// data/devices.toml of the source tree when this is the executable of its build tree. Empty
// when neither applies.
std::string DefaultDatabasePath();

}  // namespace sim
