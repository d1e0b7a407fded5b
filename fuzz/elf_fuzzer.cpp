// The ELF reader on arbitrary input. Whatever it accepts is made of the file's own bytes, each
// loaded once at most, within 32-bit addresses, no address given two values; whatever it
// refuses is said naming the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "formats/elf_file.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream in(input);
    formats::HexFile file;
    try {
        file = formats::ParseElf(in, "fuzz.elf");
    } catch (const formats::HexError& error) {
        const std::string what = error.what();
        // "fuzz.elf (segment 2): overlaps ..." names the part too.
        FUZZ_CHECK(what.rfind("fuzz.elf: ", 0) == 0 || what.rfind("fuzz.elf (", 0) == 0);
        FUZZ_CHECK(what.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(formats::HasElfMagic(input.data(), input.size()));
    std::size_t placed = 0;
    std::map<std::uint32_t, std::uint8_t> seen;
    for (const formats::HexChunk& chunk : file.chunks) {
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            const auto [at, added] =
                seen.emplace(chunk.address + static_cast<std::uint32_t>(i), chunk.bytes[i]);
            FUZZ_CHECK(added || at->second == chunk.bytes[i]);
        }
        FUZZ_CHECK(!chunk.bytes.empty());
        FUZZ_CHECK(chunk.line == 0 && !chunk.part.empty());
        FUZZ_CHECK(std::uint64_t{chunk.address} + chunk.bytes.size() <= std::uint64_t{1} << 32);
        FUZZ_CHECK(std::search(data, data + size, chunk.bytes.begin(), chunk.bytes.end()) !=
                   data + size);
        placed += chunk.bytes.size();
    }
    FUZZ_CHECK(placed <= size);
    return 0;
}
