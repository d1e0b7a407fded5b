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

}  // namespace

AreaData PlaceHexInAreas(const formats::HexFile& file, const DeviceAreas& device) {
    AreaData data;
    for (const formats::HexChunk& chunk : file.chunks) {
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
            auto where = [&] { return file.name + ":" + std::to_string(chunk.LineAt(i)) + ": "; };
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
