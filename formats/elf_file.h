// ELF files as toolchains for small microcontrollers emit them: read, never written. Each byte
// goes to its load address, as a programmer or a loader would place it.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "formats/intel_hex.h"

namespace formats {

// The four bytes every ELF file begins with.
bool HasElfMagic(const char* bytes, std::size_t count);

// 32- or 64-bit, either byte order. With program headers, the file data of each PT_LOAD segment
// goes to its physical address; without (a relocatable file), the data of each allocated
// section. One chunk (line 0) per segment or section, its `part` naming it. Throws HexError
// ("file: what") for anything that is not a whole, consistent ELF file, for data beyond 32-bit
// addresses, and for two parts that give one address different values. `in` must be seekable.
HexFile ParseElf(std::istream& in, const std::string& name);

}  // namespace formats
