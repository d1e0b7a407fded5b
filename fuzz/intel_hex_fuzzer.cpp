// The Intel HEX reader on arbitrary text. A file it accepts must come back unchanged through
// the writer: the same bytes at the same addresses. It holds no NUL byte and no line longer than
// the longest record, and no two of its records give one address different values.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "formats/intel_hex.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    formats::HexFile file;
    try {
        file = formats::ParseIntelHex(in, "fuzz.hex");
    } catch (const formats::HexError& error) {
        // "file:line: what"
        FUZZ_CHECK(std::string(error.what()).rfind("fuzz.hex:", 0) == 0);
        return 0;
    }
    // Each chunk names the line of its data record.
    std::vector<std::string> lines;
    std::istringstream split(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find('\0') == std::string::npos);
        const std::size_t last = line.find_last_not_of(" \t\v\f\r");
        FUZZ_CHECK(last == std::string::npos || last < 521);
    }
    const auto bytes = file.Bytes();
    for (const formats::HexChunk& chunk : file.chunks) {
        FUZZ_CHECK(chunk.line >= 1 && static_cast<std::size_t>(chunk.line) <= lines.size());
        const std::string& line = lines[static_cast<std::size_t>(chunk.line) - 1];
        FUZZ_CHECK(line.size() >= 9 && line[0] == ':' && line[7] == '0' && line[8] == '0');
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            FUZZ_CHECK(bytes.at(chunk.address + static_cast<std::uint32_t>(i)) == chunk.bytes[i]);
        }
    }
    std::ostringstream out;
    formats::WriteIntelHex(out, bytes);
    std::istringstream again(out.str());
    const formats::HexFile reread = formats::ParseIntelHex(again, "again.hex");
    FUZZ_CHECK(reread.Bytes() == bytes);
    return 0;
}
