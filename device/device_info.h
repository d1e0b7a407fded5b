// Memory layout of the selected device, condensed from the host's device database.
#pragma once

#include <cstdint>

struct DeviceDatabase;

struct DeviceInfo {
    std::int32_t programBytesPerAddress = 0;
    std::int32_t configBytesPerAddress = 0;
    std::int32_t eepromBytesPerAddress = 0;
    std::int32_t eepromEnd = 0;  // 0: no EEPROM
    std::int32_t idEnd = 0;      // 0: no ID locations
    std::int32_t eepromOffset = 0;
    std::int32_t configStart = 0;  // 0: no configuration memory
    std::int32_t programEnd = 0;   // 0: no program memory
    std::int32_t programStart = 0;
    std::int32_t testEnd = 0;
    std::int32_t testStart = 0;
    std::int32_t eepromStart = 0;
    std::int32_t idStart = 0;
    std::int32_t configEnd = 0;
    std::int32_t calibrationAddress = 0;  // 0: no calibration word
    std::int32_t processorOptionFlag = 0;
    std::int32_t rangeAlignment = 0;
    std::int32_t familyCode = 0;
    DeviceDatabase* database = nullptr;  // borrowed
};
