/*
 * Moves bytes between hex addresses and the memories of a board. Loading finds the window that
 * covers each address and turns it into an index in that window's area. Dumping walks the windows
 * instead, so it needs no search, and both rely on the same start index.
 */
#include "sim/memory_hex.h"

#include <cstdio>

namespace sim {
namespace {

const HexWindow* WindowOf(const DeviceLayout& layout, std::uint32_t hexAddress) {
    for (const HexWindow& window : layout.hexMap) {
        // The first test keeps the unsigned subtraction from wrapping below zero, and comparing an
        // offset avoids overflow in hexStart + length.
        if (hexAddress >= window.hexStart && hexAddress - window.hexStart < window.length) {
            return &window;
        }
    }
    return nullptr;
}

std::size_t FirstByte(const DeviceLayout& layout, const HexWindow& window) {
    const MemoryRegion& region = layout.Region(window.area);
    // With 2 bytes per address, a window 0x10 addresses into its region starts at byte 0x20.
    return std::size_t{window.deviceStart - region.start} * region.bytesPerAddress;
}

}  // namespace

void LoadHex(const formats::HexFile& file, DeviceMemory& memory) {
    const DeviceLayout& layout = memory.Layout();
    DeviceMemory loaded = memory;
    for (const formats::HexChunk& chunk : file.chunks) {
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            const std::uint32_t address = chunk.address + static_cast<std::uint32_t>(i);
            const HexWindow* window = WindowOf(layout, address);
            if (window == nullptr) {
                char text[64];
                std::snprintf(text, sizeof text, "address 0x%X lies in no memory area of ",
                              static_cast<unsigned>(address));
                throw formats::HexError(file.name + ":" + std::to_string(chunk.LineAt(i)) + ": " + text +
                                        layout.name);
            }
            loaded.Bytes(window->area)[FirstByte(layout, *window) + (address - window->hexStart)] =
                chunk.bytes[i];
        }
    }
    // Replaced only after the last byte was placed: a throw above drops the copy and nothing else.
    memory = std::move(loaded);
}

std::map<std::uint32_t, std::uint8_t> HexBytes(const DeviceMemory& memory) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    const DeviceLayout& layout = memory.Layout();
    for (const HexWindow& window : layout.hexMap) {
        const std::vector<std::uint8_t>& area = memory.Bytes(window.area);
        const std::size_t first = FirstByte(layout, window);
        for (std::uint32_t i = 0; i < window.length; ++i) {
            bytes[window.hexStart + i] = area[first + i];
        }
    }
    return bytes;
}

}  // namespace sim
