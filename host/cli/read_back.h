// Which program-memory blocks knqp reads back after a program and for a verify: those holding a
// byte of the file, through ranges that the Memory Ranges page takes.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/byte_map.h"
#include "host/cli/command_line.h"

namespace knqp {

// Addresses one read command of the plug-in brings back; it reads a range in such blocks from
// the range's start, and keeps whole blocks.
constexpr std::uint32_t kReadBlock = 128;

// The ranges that read the blocks of `range` holding a byte of `held`, in address order:
// neighbouring blocks in one range, each starting at a multiple of `alignment` and ending one
// below a multiple or at `range.end`. `last` is the last address of program memory. Where a
// block runs past `range.end` and the alignment allows, it is a range of its own, so that what
// lies past the range can be read first from that block alone.
std::vector<AddressRange> ReadBackRanges(const formats::ByteMap& held, AddressRange range,
                                         std::uint32_t alignment, std::uint32_t last);

// The addresses that a read of `range` brings into the image: its blocks, up to `last`.
AddressRange AddressesRead(AddressRange range, std::uint32_t last);

}  // namespace knqp
