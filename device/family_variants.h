// The five family variants; CreateDeviceFamily picks one by family code.
#pragma once

#include "device/device_family.h"

// Shared answers; the variants override where their family differs.
class FamilyCommon : public DeviceFamily {
public:
    using DeviceFamily::DeviceFamily;

    int ProgramUnitCount() const override { return 1; }
    void SwapProgramWord(std::uint8_t* bytes) const override;
    void AdjustReadAddress(int area, std::int32_t& address, const std::uint8_t* data,
                           int size) const override {}
    void AdjustWriteAddress(int area, std::int32_t& address, int count) const override {}
    void UnpackReadWord(std::uint8_t* bytes) const override;
    int HasEeprom() const override;
    int HasIdMemory() const override;
    int ConfigUnitBytes() const override;
    int ConfigUnitCount() const override { return 1; }
    int EraseOptionsAvailable() const override;
};

class Family128 : public FamilyCommon {
public:
    using FamilyCommon::FamilyCommon;
};

class Family160 : public FamilyCommon {
public:
    using FamilyCommon::FamilyCommon;
};

class Family208 : public FamilyCommon {
public:
    using FamilyCommon::FamilyCommon;
};

// Program words read back in device order at swapped byte addresses.
class Family176 : public FamilyCommon {
public:
    using FamilyCommon::FamilyCommon;

    void AdjustReadAddress(int area, std::int32_t& address, const std::uint8_t* data,
                           int size) const override;
    void UnpackReadWord(std::uint8_t* bytes) const override {}
    int ConfigUnitBytes() const override { return 2; }
    int ConfigUnitCount() const override { return 2; }
};

// Three-byte program words carried in four image bytes; EEPROM bytes in swapped pairs.
class Family0 : public FamilyCommon {
public:
    using FamilyCommon::FamilyCommon;

    int ProgramUnitCount() const override { return 4; }
    // `bytes` holds at least seven bytes; the first six are rewritten.
    void SwapProgramWord(std::uint8_t* bytes) const override;
    void AdjustReadAddress(int area, std::int32_t& address, const std::uint8_t* data,
                           int size) const override;
    void AdjustWriteAddress(int area, std::int32_t& address, int count) const override;
    // `bytes` holds six packed bytes and room for eight.
    void UnpackReadWord(std::uint8_t* bytes) const override;
    int HasIdMemory() const override;
    int ConfigUnitBytes() const override { return 2; }
    int ConfigUnitCount() const override { return 2; }
};
