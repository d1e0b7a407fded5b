/*
 * Answers the questions on which device families differ: byte order within a word, address
 * adjustments, and which areas and erase options exist. CreateDeviceFamily picks a variant by
 * family code, and callers then work through the DeviceFamily interface. FamilyCommon holds the
 * shared answers, some of which Family0 and Family176 replace. Capability answers are worked out
 * from the referenced DeviceInfo and ProgrammerState at each call, so later changes to their
 * fields show.
 */
#include "device/device_family.h"

#include <cstring>
#include <utility>

#include "device/family_variants.h"
#include "device/programmer_state.h"

namespace {

// The two bytes of a word pair trade places: odd addresses go down by one, even ones up.
void ToggleBit0(std::int32_t& address) { address ^= 1; }

void SwapFirstTwo(std::uint8_t* bytes) { std::swap(bytes[0], bytes[1]); }

}  // namespace

void FamilyCommon::SwapProgramWord(std::uint8_t* bytes) const { SwapFirstTwo(bytes); }
void FamilyCommon::UnpackReadWord(std::uint8_t* bytes) const { SwapFirstTwo(bytes); }
int FamilyCommon::HasEeprom() const { return info.eepromEnd != 0 ? 1 : 0; }
int FamilyCommon::HasIdMemory() const { return info.idEnd != 0 ? 1 : 0; }
int FamilyCommon::ConfigUnitBytes() const { return info.configBytesPerAddress; }

int FamilyCommon::EraseOptionsAvailable() const {
    if (info.processorOptionFlag == 0) return 0;
    // Only the first three characters are compared, so every name that begins with them gets 0
    // even when the option flag is set.
    if (std::strncmp(state.deviceName, "QTV", 3) == 0) return 0;
    return 1;
}

void Family176::AdjustReadAddress(int area, std::int32_t& address, const std::uint8_t*,
                                  int) const {
    if (area == kProgramArea) ToggleBit0(address);
}

void Family0::SwapProgramWord(std::uint8_t* bytes) const {
    // The copy is needed because the reordered bytes overwrite their own sources. Byte 3 is
    // dropped.
    const std::uint8_t b[7] = {bytes[0], bytes[1], bytes[2], bytes[3],
                               bytes[4], bytes[5], bytes[6]};
    const std::uint8_t reordered[6] = {b[1], b[0], b[6], b[2], b[5], b[4]};
    std::memcpy(bytes, reordered, sizeof reordered);
}

void Family0::AdjustReadAddress(int area, std::int32_t& address, const std::uint8_t*, int) const {
    if (area == kEepromArea) ToggleBit0(address);
}

void Family0::AdjustWriteAddress(int area, std::int32_t& address, int) const {
    if (area == kEepromArea) ToggleBit0(address);
}

void Family0::UnpackReadWord(std::uint8_t* bytes) const {
    const std::uint8_t b[6] = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]};
    // Undoes SwapProgramWord: image bytes 10 11 12 00 14 15 16 00 are packed as 11 10 16 12 15 14
    // and come back here in their first order, with bytes 3 and 7 set to 0.
    const std::uint8_t unpacked[8] = {b[1], b[0], b[3], 0, b[5], b[4], b[2], 0};
    std::memcpy(bytes, unpacked, sizeof unpacked);
}

// Tests the start where the shared answer tests the end; ResetSelections asks for both.
int Family0::HasIdMemory() const { return info.idStart != 0 ? 1 : 0; }

std::unique_ptr<DeviceFamily> CreateDeviceFamily(const ProgrammerState& state) {
    // The family keeps a reference to this object, so replacing state.deviceInfo later would leave
    // it dangling.
    const DeviceInfo& info = *state.deviceInfo;
    switch (info.familyCode) {
        case 0:
            return std::make_unique<Family0>(info, state);
        case 160:
            return std::make_unique<Family160>(info, state);
        case 176:
            return std::make_unique<Family176>(info, state);
        case 208:
            return std::make_unique<Family208>(info, state);
        default:
            return std::make_unique<Family128>(info, state);
    }
}
