#include "formats/raw_binary.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <vector>

namespace formats {

HexFile ParseRawBinary(std::istream& in, const std::string& name, std::uint32_t offset) {
    if (offset >= kBinaryAddressSpace) {
        char text[64];
        std::snprintf(text, sizeof text, "offset 0x%X is beyond the 24-bit address space", offset);
        throw HexError(name + ": " + text);
    }
    // Offset 0xFFFF00 leaves room for 0x100 bytes.
    const std::uint64_t room = kBinaryAddressSpace - offset;
    HexFile file;
    file.name = name;
    HexChunk chunk;
    chunk.address = offset;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last, short read fails the stream yet still delivers bytes, so they are counted and
        // kept before the loop ends.
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (chunk.bytes.size() + got > room) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "more than the 0x%llX bytes that fit between offset 0x%X and the end "
                          "of the 24-bit address space",
                          static_cast<unsigned long long>(room), offset);
            throw HexError(name + ": " + text);
        }
        chunk.bytes.insert(chunk.bytes.end(), buffer, buffer + got);
    }
    if (in.bad()) throw HexError(name + ": read error");
    if (chunk.bytes.empty()) throw HexError(name + ": empty file: no bytes to place");
    file.chunks.push_back(std::move(chunk));
    return file;
}

void WriteRawBinary(std::ostream& out, const ByteMap& bytes) {
    if (bytes.empty()) return;
    std::vector<char> run;
    std::uint32_t next = bytes.begin()->first;
    // Ascending addresses are needed, or address - next would wrap. Bytes at 0x10 and 0x13 give a
    // gap of 0x13 - 0x11 = 2, so two 0xFF go between them.
    for (const auto& [address, value] : bytes) {
        run.insert(run.end(), address - next, static_cast<char>(0xFF));
        run.push_back(static_cast<char>(value));
        next = address + 1;
        if (run.size() >= 65536) {
            out.write(run.data(), static_cast<std::streamsize>(run.size()));
            run.clear();
        }
    }
    out.write(run.data(), static_cast<std::streamsize>(run.size()));
}

}  // namespace formats
