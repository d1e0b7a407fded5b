// Per-family rules: byte order, address transforms, unit sizes and capability answers.
#pragma once

#include <cstdint>
#include <memory>

#include "device/device_info.h"

class ProgrammerState;

// The memory areas as the families and the engine number them.
constexpr int kProgramArea = 0;
constexpr int kIdArea = 1;
constexpr int kEepromArea = 2;
constexpr int kConfigArea = 3;

class DeviceFamily {
public:
    DeviceFamily(const DeviceInfo& deviceInfo, const ProgrammerState& programmerState)
        : info(deviceInfo), state(programmerState) {}
    virtual ~DeviceFamily() = default;

    virtual int ProgramUnitCount() const = 0;
    // `bytes` holds the eight bytes of one block (Family0 rewrites the first six from seven).
    virtual void SwapProgramWord(std::uint8_t* bytes) const = 0;
    // `area`: one of the areas above.
    virtual void AdjustReadAddress(int area, std::int32_t& address, const std::uint8_t* data,
                                   int size) const = 0;
    virtual void AdjustWriteAddress(int area, std::int32_t& address, int count) const = 0;
    // `bytes` holds at least eight bytes (Family0 unpacks six into eight).
    virtual void UnpackReadWord(std::uint8_t* bytes) const = 0;
    virtual int HasEeprom() const = 0;
    virtual int HasIdMemory() const = 0;
    virtual int ConfigUnitBytes() const = 0;
    virtual int ConfigUnitCount() const = 0;
    virtual int EraseOptionsAvailable() const = 0;

protected:
    const DeviceInfo& info;
    const ProgrammerState& state;
};

// 0 Family0, 128 Family128, 160 Family160, 176 Family176, 208 Family208, else Family128.
std::unique_ptr<DeviceFamily> CreateDeviceFamily(const ProgrammerState& state);
