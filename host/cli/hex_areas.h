// Intel HEX contents placed in the areas of a device through its hex map, and back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/intel_hex.h"
#include "host/cli/device_areas.h"

namespace knqp {

// Bytes by device address, per area.
using AreaData = std::map<Area, formats::ByteMap>;

// Device addresses of one area that an operation covers.
struct Span {
    Area area;
    std::uint32_t first;
    std::uint32_t last;
};

// Throws UsageError "file:line: ..." for a byte that no area of the device holds.
AreaData PlaceHexInAreas(formats::HexFile file, const DeviceAreas& device);

// The hex file's bytes for `data`; areas without a place in hex files are left out. Given data
// that is not needed after, its bytes are moved rather than copied.
formats::ByteMap HexBytesOfAreas(AreaData data, const DeviceAreas& device);
// The SHA-256 of HexBytesOfAreas of the bytes that the spans cover, taken where the bytes are;
// none when two of them would give one hex address, which only HexBytesOfAreas settles.
std::optional<std::string> Sha256OfHexBytes(const AreaData& data, const std::vector<Span>& spans,
                                            const DeviceAreas& device);

}  // namespace knqp
