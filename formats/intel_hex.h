// Intel HEX files: reading into address-tagged chunks and writing without leaving half a file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/byte_map.h"

namespace formats {

// Records of `stride` bytes each from `offset` of a chunk on, on consecutive lines from `line`,
// up to the next such run; the last record of a run may be shorter.
struct HexLineRun {
    std::uint32_t offset = 0;
    std::uint32_t stride = 0;
    int line = 0;
};

// Bytes of data records at contiguous absolute addresses, with the lines they came from so that
// a later check (an address outside every area of a device) can name the record of a byte.
struct HexChunk {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
    int line = 0;                   // of the first byte
    std::vector<HexLineRun> lines;  // empty: every byte is of `line`
    std::string part;  // of a file without lines: what holds the bytes ("segment 2")

    // The line of bytes[index].
    int LineAt(std::size_t index) const;
};

// Where bytes[index] came from, for messages: "file:line", "file (segment 2)" or "file".
std::string PlaceOf(const std::string& file, const HexChunk& chunk, std::size_t index);

// What a HEX file holds, in file order. A byte given twice has the same value both times.
struct HexFile {
    std::string name;  // the path or name given to the reader; used in messages
    std::vector<HexChunk> chunks;

    // Every byte by absolute address.
    std::map<std::uint32_t, std::uint8_t> Bytes() const;
};

// Appends the data of the record on `line` to the last chunk when it follows on from it, else
// as a chunk of its own: one chunk per record would take several times the bytes' own size.
void AddRecordData(HexFile& file, std::uint32_t address, const std::uint8_t* data,
                   std::size_t count, int line);

// what() reads "file:line: what".
class HexError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

// Data (00), end-of-file (01), extended segment (02) and extended linear (04) address records;
// the start address records (03, 05) are checked and ignored. Throws HexError for a malformed
// file, one without an end record or with records after it, and one that gives an address two
// different values. Lines are read up to the longest record only. "-" reads standard input;
// any other path must name a regular file.
HexFile ReadIntelHex(const std::string& path);
HexFile ParseIntelHex(std::istream& in, const std::string& name);

// Data records of up to 16 bytes, an extended linear address record wherever the upper 16 bits
// change, the end record. Runs of addresses that are not contiguous start a new record.
void WriteIntelHex(std::ostream& out, const ByteMap& bytes);

// Writes the file as WriteOutputFile does (a regular file is replaced whole or not at all).
// Throws HexError naming the file and the reason when anything fails.
void WriteIntelHexFile(const std::string& path, const ByteMap& bytes);

}  // namespace formats
