/*
 * Translates between hex file addresses and device addresses through the window an area may have:
 * a start in the file, a length and the device address it maps to. PlaceHexInAreas throws
 * UsageError at the first byte without a place, whereas HexBytesOfAreas leaves out bytes that no
 * window covers.
 */
#include "host/hex_areas.h"

#include <cstdio>

#include "host/exit_status.h"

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
            // The sum is made in 64 bits so that a chunk running past 0xFFFFFFFF does not wrap
            // round to address 0.
            std::uint64_t address = std::uint64_t{chunk.address} + i;
            const AreaPlace* home = nullptr;
            std::uint32_t deviceAddress = 0;
            for (const AreaPlace& place : device.All()) {
                // The start is compared first because the unsigned subtraction would wrap below
                // it. With hexStart 0x1000, length 0x100 and deviceStart 0x20, address 0x1010
                // becomes 0x30. The first matching area wins.
                if (!place.hex || address < place.hex->hexStart ||
                    address - place.hex->hexStart >= place.hex->length) {
                    continue;
                }
                home = &place;
                deviceAddress = place.hex->deviceStart +
                                static_cast<std::uint32_t>(address - place.hex->hexStart);
                break;
            }
            auto where = [&] { return file.name + ":" + std::to_string(chunk.line) + ": "; };
            if (!home) {
                throw UsageError(where() + "address " + Hex(static_cast<std::uint32_t>(address)) +
                                 " is outside every area of " + device.Name());
            }
            // A window may reach further than the area's memory, so being inside it is not enough.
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

formats::ByteMap HexBytesOfAreas(const AreaData& data, const DeviceAreas& device) {
    formats::ByteMap bytes;
    for (const auto& [area, values] : data) {
        const AreaPlace* place = device.Find(area);
        if (!place || !place->hex) continue;
        for (const auto& [address, value] : values) {
            if (address < place->hex->deviceStart ||
                address - place->hex->deviceStart >= place->hex->length) {
                continue;
            }
            bytes[place->hex->hexStart + (address - place->hex->deviceStart)] = value;
        }
    }
    return bytes;
}

}  // namespace knqp
