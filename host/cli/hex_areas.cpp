#include "host/cli/hex_areas.h"

#include <algorithm>
#include <cstdio>

#include "host/cli/exit_status.h"

namespace knqp {
namespace {

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The area whose hex window and bounds hold all of the chunk, and the device address of its
// first byte; null when the chunk needs placing byte by byte.
const AreaPlace* WholeHome(const formats::HexChunk& chunk, const DeviceAreas& device,
                           std::uint32_t* deviceAddress) {
    if (chunk.bytes.empty()) return nullptr;
    const std::uint64_t first = chunk.address;
    const std::uint64_t last = first + chunk.bytes.size() - 1;
    for (const AreaPlace& place : device.All()) {
        if (!place.hex) continue;
        const std::uint64_t windowEnd = std::uint64_t{place.hex->hexStart} + place.hex->length;
        if (first < place.hex->hexStart || first >= windowEnd) {
            // A window listed first takes the bytes it shares with a later one.
            if (place.hex->hexStart <= last && first < windowEnd) return nullptr;
            continue;
        }
        if (last >= windowEnd) return nullptr;
        const std::uint64_t start = place.hex->deviceStart + (first - place.hex->hexStart);
        if (start < place.first || start + (last - first) > place.last) return nullptr;
        *deviceAddress = static_cast<std::uint32_t>(start);
        return &place;
    }
    return nullptr;
}

}  // namespace

AreaData PlaceHexInAreas(formats::HexFile file, const DeviceAreas& device) {
    AreaData data;
    for (formats::HexChunk& chunk : file.chunks) {
        std::uint32_t start = 0;
        if (const AreaPlace* home = WholeHome(chunk, device, &start)) {
            // Moved, not copied: a large image is held once.
            data[home->area].AddRun(start, std::move(chunk.bytes));
            continue;
        }
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            std::uint64_t address = std::uint64_t{chunk.address} + i;
            const AreaPlace* home = nullptr;
            std::uint32_t deviceAddress = 0;
            for (const AreaPlace& place : device.All()) {
                if (!place.hex || address < place.hex->hexStart ||
                    address - place.hex->hexStart >= place.hex->length) {
                    continue;
                }
                home = &place;
                deviceAddress = place.hex->deviceStart +
                                static_cast<std::uint32_t>(address - place.hex->hexStart);
                break;
            }
            auto where = [&] { return formats::PlaceOf(file.name, chunk, i) + ": "; };
            if (!home) {
                throw UsageError(where() + "address " + Hex(static_cast<std::uint32_t>(address)) +
                                 " is outside every area of " + device.Name());
            }
            if (deviceAddress < home->first || deviceAddress > home->last) {
                throw UsageError(where() + "address " + Hex(static_cast<std::uint32_t>(address)) +
                                 " lies beyond the " + AreaName(home->area) + " memory of " +
                                 device.Name());
            }
            data[home->area][deviceAddress] = chunk.bytes[i];
        }
    }
    return data;
}

formats::ByteMap HexBytesOfAreas(AreaData data, const DeviceAreas& device) {
    formats::ByteMap bytes;
    for (auto& [area, values] : data) {
        const AreaPlace* place = device.Find(area);
        if (!place || !place->hex) continue;
        const std::uint64_t first = place->hex->deviceStart;
        const std::uint64_t end = first + place->hex->length;
        for (auto& [address, run] : values.TakeRuns()) {
            // The part of the run that the area's hex window holds, moved when it is all of it.
            const std::uint64_t from = std::max<std::uint64_t>(address, first);
            const std::uint64_t to = std::min<std::uint64_t>(address + run.size(), end);
            if (from >= to) continue;
            if (from != address || to != address + run.size()) {
                run = std::vector<std::uint8_t>(run.begin() + static_cast<long>(from - address),
                                                run.begin() + static_cast<long>(to - address));
            }
            bytes.AddRun(place->hex->hexStart + static_cast<std::uint32_t>(from - first),
                         std::move(run));
        }
    }
    return bytes;
}

}  // namespace knqp
