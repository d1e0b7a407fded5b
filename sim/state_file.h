// A board's memories kept from one run to the next, as a board keeps its flash.
#pragma once

#include <string>

#include "sim/device_memory.h"

namespace sim {

// Written beside `path` and renamed over it. Throws std::runtime_error naming the file.
void SaveState(const std::string& path, const DeviceMemory& memory);

// False when there is no file at `path` (the memory is left as it is). Throws
// std::runtime_error "file:line: ..." when the file is damaged or belongs to another device;
// the memory is then left as it is.
bool LoadState(const std::string& path, DeviceMemory& memory);

}  // namespace sim
