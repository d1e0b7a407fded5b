// Raw binary images: the bytes of a file placed from a given address on, and written back as one
// run of bytes from the lowest address to the highest.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "formats/intel_hex.h"

namespace formats {

// Devices address at most 24 bits: a binary image ends at or below 16 MiB.
constexpr std::uint64_t kBinaryAddressSpace = 0x1000000;

// One chunk (line 0) of the file's bytes at `offset`. Throws HexError ("file: what") for an empty
// file or one that would run past kBinaryAddressSpace; a stream that does not end (a device) is
// read only that far. ReadImageFile opens the file.
HexFile ParseRawBinary(std::istream& in, const std::string& name, std::uint32_t offset);

// Every byte from the lowest address to the highest; addresses not given are written as 0xFF,
// the value of erased flash.
void WriteRawBinary(std::ostream& out, const ByteMap& bytes);

}  // namespace formats
