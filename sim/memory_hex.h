// A board's memories to and from Intel HEX through the device's map of hex addresses.
#pragma once

#include <cstdint>
#include <map>

#include "formats/intel_hex.h"
#include "sim/device_memory.h"

namespace sim {

// Stores every byte of the file in the area its address maps to; the rest of the memory keeps
// its contents. Throws formats::HexError "file:line: ..." for a byte that lies in no area (or a
// device without a hex map) and then leaves the memory untouched.
void LoadHex(const formats::HexFile& file, DeviceMemory& memory);

// Every byte of every mapped area, at its hex address.
std::map<std::uint32_t, std::uint8_t> HexBytes(const DeviceMemory& memory);

}  // namespace sim
