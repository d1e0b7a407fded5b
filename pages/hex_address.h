// Reading an address typed into an address field.
#pragma once

#include <cstdint>

namespace pages {

// Reads a hexadecimal number as "%x" does: leading blanks skipped, an optional sign and "0x"
// prefix, digits of either case up to the first other character. False when the text does not
// begin with such a number. Values beyond 32 bits saturate to FFFFFFFF before the sign applies;
// the result is taken as a signed 32-bit value.
bool ParseHexAddress(const char* text, std::int32_t* value);

}  // namespace pages
