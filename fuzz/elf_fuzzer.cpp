// The ELF reader on arbitrary input. Whatever it accepts is made of the file's own bytes, each
// loaded once at most, within 32-bit addresses; whatever it refuses is said naming the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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
        FUZZ_CHECK(what.rfind("fuzz.elf: ", 0) == 0);
        FUZZ_CHECK(what.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(formats::HasElfMagic(input.data(), input.size()));
    std::size_t placed = 0;
    for (const formats::HexChunk& chunk : file.chunks) {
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
