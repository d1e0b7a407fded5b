// The memory image files knqp reads and writes, whatever their format: which format a file is,
// opening it with the same checks for each, merging several, writing one safely.
#pragma once

#include "formats/output_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/intel_hex.h"

namespace formats {

enum class ImageFormat { kIntelHex, kMotorolaSrec, kRawBinary, kElf };

// By extension, ignoring case: .hex .ihx Intel HEX; .s19 .s28 .s37 .srec .mot S-records; .bin
// binary; .elf ELF (read only). Any other name, and "-", is Intel HEX.
ImageFormat FormatOfName(const std::string& path);
// "hex", "srec" or "bin", as --format takes them; none for any other name.
std::optional<ImageFormat> FormatNamed(const std::string& name);
// "an Intel HEX file", "an S-record file", "a binary file", "an ELF file"
const char* FormatWords(ImageFormat format);
// The formats WriteImageFile writes, with their extensions, for a message.
const char* WrittenFormatsWords();

// "-" reads standard input; any other path must name a regular file. A file that begins as ELF
// files do is read as ELF whatever its name or `format`, binary aside. `offset` places the first
// byte of a binary file and is ignored for the others. Throws HexError.
// `tap`, when given, sees every byte of the file as it was read.
using ByteTap = std::function<void(const char* bytes, std::size_t count)>;
HexFile ReadImageFile(const std::string& path, ImageFormat format, std::uint32_t offset = 0,
                      const ByteTap& tap = nullptr);

// Throws HexError when two chunks give one address different values: "file:line: overlaps line
// N with other data at 0x..." within one file, "b:line: overlaps a:line ..." across files (a
// line of 0, a binary file's, is not said).
void RefuseConflicts(const std::vector<const HexFile*>& files);
void RefuseConflicts(const HexFile& file);

// Writes the file as WriteOutputFile does. Throws HexError naming the file and the reason (ELF
// is not written).
void WriteImageFile(const std::string& path, ImageFormat format,
                    const ByteMap& bytes);
// The same into an output opened before the bytes were known.
void WriteImageFile(PendingOutput& output, ImageFormat format, const ByteMap& bytes);

}  // namespace formats
