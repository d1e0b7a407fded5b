// Intel HEX contents placed in the areas of a device through its hex map, and back.
#pragma once

#include <cstdint>
#include <map>

#include "formats/intel_hex.h"
#include "host/cli/device_areas.h"

namespace knqp {

// Bytes by device address, per area.
using AreaData = std::map<Area, formats::ByteMap>;

// Throws UsageError "file:line: ..." for a byte that no area of the device holds.
AreaData PlaceHexInAreas(formats::HexFile file, const DeviceAreas& device);

// The hex file's bytes for `data`; areas without a place in hex files are left out. Given data
// that is not needed after, its bytes are moved rather than copied.
formats::ByteMap HexBytesOfAreas(AreaData data, const DeviceAreas& device);

}  // namespace knqp
