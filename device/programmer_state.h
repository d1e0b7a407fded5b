// The programming state block shared by the plug-in, the settings pages and the worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "device/device_info.h"
#include "hostapi/operation_codes.h"

struct DeviceDatabase;
class DeviceFamily;

class ProgrammerState {
public:
    static constexpr int kDeviceNameSize = 260;

    // Builds the device description from `database` (borrowed, not released).
    explicit ProgrammerState(DeviceDatabase* database);
    ProgrammerState(const ProgrammerState&) = delete;
    ProgrammerState& operator=(const ProgrammerState&) = delete;

    // Restores the default choices for the device; returns the family's EraseOptionsAvailable.
    int ResetSelections(const DeviceFamily& family);

    DeviceDatabase* deviceDatabase = nullptr;
    std::unique_ptr<DeviceInfo> deviceInfo;
    std::int32_t rangeStart = 0;
    std::int32_t rangeEnd = 0;
    std::int32_t comPortIndex = 0;
    std::int32_t operationCode = 0;  // an OperationCode
    // Read by the host's thread while the worker writes them.
    std::atomic<std::int32_t> enabled{0};
    std::atomic<std::int32_t> busy{0};
    std::int32_t programSelected = 0;
    std::int32_t idSelected = 0;
    std::int32_t eepromSelected = 0;
    std::int32_t configSelected = 0;
    std::int32_t calibrationSelected = 0;
    std::int32_t testSelected = 0;
    std::int32_t eraseAllBeforeProgram = 0;
    std::int32_t preserveEeprom = 0;
    std::int32_t usbMode = 0;
    std::int32_t programUnavailable = 0;
    char deviceName[kDeviceNameSize] = {};

private:
    void BuildDeviceInfo();
};
