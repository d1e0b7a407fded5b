#include "sim/device_memory.h"

#include <utility>

namespace sim {

DeviceMemory::DeviceMemory(DeviceLayout layout) : layout_(std::move(layout)) {
    for (Area area : kAreas) Bytes(area).assign(layout_.Region(area).Bytes(), kErased);
    if (layout_.calibrationAddress != 0) {
        if (auto at = Offset(Area::kProgram, layout_.calibrationAddress)) {
            Bytes(Area::kProgram)[*at] = kFactoryCalibration;
        }
    }
}

std::optional<std::size_t> DeviceMemory::Offset(Area area, std::uint32_t address) const {
    const MemoryRegion& region = layout_.Region(area);
    if (!region.Contains(address)) return std::nullopt;
    // With start 0x2000 and two bytes per address, 0x2003 gives 6.
    return std::size_t{address - region.start} * region.bytesPerAddress;
}

}  // namespace sim
