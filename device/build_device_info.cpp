// Condenses the host's answers about the selected device into DeviceInfo. The steps run in a
// fixed order because later ones read fields that earlier ones adjusted.
#include <cstring>
#include <initializer_list>

#include "device/device_name.h"
#include "device/programmer_state.h"
#include "hostapi/device_database.h"
#include "hostapi/device_properties.h"

namespace {

using U32 = std::uint32_t;

// Database values come from outside: a zero divisor yields 0 instead of a crash, and
// arithmetic wraps in 32 bits as the host's does.
std::int32_t UnsignedQuotient(std::int32_t a, std::int32_t b) {
    // Both operands are read as unsigned, so a negative dividend counts as a large number: -2 over
    // 2 gives 0x7FFFFFFF, not -1.
    return b == 0 ? 0 : static_cast<std::int32_t>(static_cast<U32>(a) / static_cast<U32>(b));
}

// Used where the sign must count; the quotient truncates toward zero, so -7 over 2 gives -3.
std::int32_t SignedQuotient(std::int32_t a, std::int32_t b) {
    if (b == 0) return 0;
    // The lowest 32-bit value over -1 does not fit and would be undefined behaviour; negating it
    // as unsigned leaves 0x80000000 unchanged.
    if (b == -1) return static_cast<std::int32_t>(0u - static_cast<U32>(a));
    return a / b;
}

// The sum goes through unsigned because signed overflow is undefined: 0x7FFFFFFF plus 1 becomes
// 0x80000000.
std::int32_t Add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<U32>(a) + static_cast<U32>(b));
}

std::int32_t Subtract(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<U32>(a) - static_cast<U32>(b));
}

std::int32_t Multiply(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<U32>(a) * static_cast<U32>(b));
}

bool In(std::int32_t value, std::initializer_list<std::int32_t> set) {
    for (std::int32_t member : set) {
        if (value == member) return true;
    }
    return false;
}

// The first item of a collection, queried for `iid`; null when any step yields nothing.
template <typename Interface>
Interface* FirstItem(DeviceDatabase* database, std::int32_t collection, REFIID iid) {
    // The pointer returned carries the reference that QueryInterface added, so the caller must
    // release it.
    IEnumUnknown* items = nullptr;
    if (FAILED(database->GetCollection(collection, &items)) || items == nullptr) return nullptr;
    IUnknown* item = nullptr;
    ULONG fetched = 0;
    Interface* result = nullptr;
    if (SUCCEEDED(items->Next(1, &item, &fetched)) && fetched == 1 && item != nullptr) {
        void* object = nullptr;
        if (SUCCEEDED(item->QueryInterface(iid, &object))) result = static_cast<Interface*>(object);
    }
    // Releasing the item does not invalidate the result, which holds a reference of its own.
    if (item != nullptr) item->Release();
    items->Release();
    return result;
}

// Answers a factor in program units, which ReadProcessor multiplies by the addresses per unit. The
// device id gives a first value, then the family may replace it: family 0 and family 176 do so
// whatever the id, family 160 only for certain names, and other families keep the value from the
// id.
std::int32_t Alignment(ProcessorDescription* processor, const DeviceInfo& info,
                       const char* deviceName, std::int32_t deviceId) {
    std::int32_t m = 1;
    if (In(deviceId, {0xF917, 0xF916, 0xF946})) m = 8;
    if (In(deviceId, {0x6818, 0x6819})) m = 32;
    if (In(deviceId, {0xF630, 0x6F57, 0x6F59, 0xF683, 0xF785, 0xF689, 0xF690, 0x687F, 0xF685,
                      0xF639, 0x6688})) {
        m = 4;
    }
    if (In(deviceId, {0x672F, 0x673F, 0x674F, 0x676F, 0x677F})) m = 2;
    switch (info.familyCode) {
        case 0:
            m = 128;
            break;
        case 176:
            if (info.processorOptionFlag == 0) {
                m = 1;
            } else {
                std::int32_t blockSize = 0;
                // Only E_FAIL selects the fallback of 4. Otherwise half the block size is used, so
                // 64 gives 32; a size of 0 gives 0, which ReadProcessor raises to 1.
                if (processor->GetBlockSize(&blockSize) == E_FAIL) {
                    m = 4;
                } else {
                    m = static_cast<std::int32_t>(static_cast<U32>(blockSize) >> 1);
                }
            }
            break;
        case 160:
            // The length test comes first so that index 9, the tenth character, lies inside the
            // name. The two ids excluded here are in none of the lists above and so keep the
            // factor 1.
            if (deviceId != 0x627A && deviceId != 0x628A && std::strlen(deviceName) > 9 &&
                deviceName[9] == 'A') {
                m = 8;
            }
            break;
        default:
            break;
    }
    return m;
}

// The numbered properties of the selected device; a failed call answers 0.
class PropertyReader {
  public:
    // The database is borrowed and must outlive the reader.
    explicit PropertyReader(DeviceDatabase* database) : database_(database) {}
    std::int32_t operator()(std::int32_t id) const {
        // The result code is not looked at, so this preset is what a failed call answers. Callers
        // cannot tell a missing property from one that is really 0.
        std::int32_t value = 0;
        database_->GetProperty(id, &value);
        return value;
    }

  private:
    DeviceDatabase* database_;
};

// The selection is only ever cleared here; ResetSelections turns it on again when the area is not
// marked unavailable.
void ReadProgramArea(DeviceDatabase* database, const PropertyReader& property, DeviceInfo& info,
                     std::int32_t& selected, std::int32_t& unavailable) {
    info.programStart = 0;
    info.programEnd = property(kPropertyProgramEnd);

    if (property(kPropertyProgramWritable) == 0) {
        selected = 0;
        unavailable = 1;
    } else {
        unavailable = 0;
    }

    // An end of 0 means no program memory, and programBytesPerAddress then stays 0.
    if (info.programEnd != 0) {
        info.programBytesPerAddress = UnsignedQuotient(property(kPropertyProgramWordBytes),
                                                       property(kPropertyProgramWordAddresses));
        const std::int32_t wordBytes = property(kPropertyProgramWordBytes);
        const std::int32_t unitBytes = property(kPropertyProgramUnitAddresses);
        // Stays 0 when the database has no reserved memory description, so that programEnd is left
        // as it is.
        std::int32_t reserved = 0;
        if (auto* description = FirstItem<ReservedMemoryDescription>(
                database, kReservedMemoryCollection, IID_ReservedMemoryDescription)) {
            description->GetReservedCount(&reserved);
            description->Release();
        }
        // The reserved count is scaled down to addresses before it is taken off the end. With 512
        // reserved, wordBytes 2 and unitBytes 1, the inner quotient is 2 and the end drops by 256,
        // from 0x7FFF to 0x7EFF. If wordBytes is below unitBytes, the inner quotient is 0 and
        // nothing is taken off.
        info.programEnd = Subtract(
            info.programEnd, UnsignedQuotient(reserved, SignedQuotient(wordBytes, unitBytes)));
    }
}

// A start of 0 stands for no configuration memory; the other two fields then keep the 0 of a fresh
// DeviceInfo.
void ReadConfigArea(const PropertyReader& property, DeviceInfo& info) {
    info.configStart = property(kPropertyConfigStart);
    if (info.configStart != 0) {
        info.configBytesPerAddress = UnsignedQuotient(property(kPropertyConfigWordBytes),
                                                      property(kPropertyConfigWordAddresses));
        info.configEnd = property(kPropertyConfigEnd);
    }
}

void ReadIdArea(const PropertyReader& property, DeviceInfo& info, std::int32_t& selected) {
    if (property(kPropertyHasId) != 0) {
        info.idStart = property(kPropertyIdStart);
        info.idEnd = property(kPropertyIdEnd);
    } else {
        // idStart also stays 0 here, and that is the field Family0 tests to answer HasIdMemory.
        info.idEnd = 0;
        selected = 0;
    }
}

void ReadEepromArea(const PropertyReader& property, DeviceInfo& info, std::int32_t& selected) {
    if (property(kPropertyHasEeprom) != 0) {
        info.eepromStart = property(kPropertyEepromStart);
        // A start of 0 means that the area is placed by its offset and that the end property is
        // relative to it: offset 0x1000 and end 0xFF give 0x1000 to 0x10FF. With any other start
        // the end property is already absolute and the offset is 0.
        if (info.eepromStart == 0) {
            info.eepromOffset = property(kPropertyEepromOffset);
            info.eepromStart = Add(info.eepromStart, info.eepromOffset);
            info.eepromEnd = Add(info.eepromStart, property(kPropertyEepromEnd));
        } else {
            info.eepromEnd = property(kPropertyEepromEnd);
            info.eepromOffset = 0;
        }
        info.eepromBytesPerAddress = UnsignedQuotient(property(kPropertyEepromWordBytes),
                                                      property(kPropertyEepromWordAddresses));
    } else {
        info.eepromEnd = 0;
        selected = 0;
    }
}

// The calibration word takes the last program address from the user.
void ReadCalibrationWord(const PropertyReader& property, DeviceInfo& info, std::int32_t& selected) {
    // The address is compared with the end that ReadProgramArea may already have lowered for
    // reserved memory, so this step has to follow it.
    if (property(kPropertyHasCalibration) != 0 &&
        static_cast<U32>(property(kPropertyCalibrationAddress)) <=
            static_cast<U32>(info.programEnd)) {
        // The word is recorded at the program end, not at the address the property gave: an end of
        // 0x3FF becomes the calibration address, and the program area then ends at 0x3FE.
        info.calibrationAddress = info.programEnd;
        info.programEnd = Subtract(info.programEnd, 1);
    } else {
        info.calibrationAddress = 0;
        selected = 0;
    }
}

// An end of 0 marks a device without a test area; no selection flag changes here.
void ReadTestArea(const PropertyReader& property, DeviceInfo& info) {
    if (property(kPropertyHasTest) != 0) {
        info.testStart = property(kPropertyTestStart);
        info.testEnd = property(kPropertyTestEnd);
    } else {
        info.testEnd = 0;
    }
}

// The option flag and the range alignment, from the processor description when there is one.
void ReadProcessor(DeviceDatabase* database, const PropertyReader& property, DeviceInfo& info,
                   const char* deviceName) {
    auto* processor =
        FirstItem<ProcessorDescription>(database, kProcessorCollection, IID_ProcessorDescription);
    // Without a description the option flag stays 0, so EraseOptionsAvailable answers 0, and the
    // alignment stays at the 1 set by BuildDeviceInfo.
    if (processor == nullptr) return;

    std::int32_t optionState = 0;
    processor->GetOptionState(&optionState);
    // The flag is the inverse of the state, and it must be set before Alignment runs, which reads
    // it for family 176.
    info.processorOptionFlag = optionState == 0 ? 1 : 0;
    std::int32_t deviceId = 0;
    processor->GetDeviceId(&deviceId);

    std::int32_t alignment = 0;
    processor->GetAlignment(&alignment);
    // An alignment given by the database is taken as it is, without scaling by the program unit.
    if (alignment != 0) {
        info.rangeAlignment = alignment;
    } else {
        // A factor of 32 with 2 addresses per unit gives an alignment of 64.
        const std::int32_t m = Alignment(processor, info, deviceName, deviceId);
        info.rangeAlignment =
            info.programEnd != 0 ? Multiply(m, property(kPropertyProgramUnitAddresses)) : 1;
        // A zero unit would make every range check divide by zero.
        if (info.rangeAlignment == 0) info.rangeAlignment = 1;
    }
    processor->Release();
}

}  // namespace

// Starts from a fresh DeviceInfo, so that each field a step leaves alone keeps its default.
// deviceInfo is set even when there is no database, because CreateDeviceFamily and ResetSelections
// dereference it without a check.
void ProgrammerState::BuildDeviceInfo() {
    deviceInfo = std::make_unique<DeviceInfo>();
    DeviceInfo& info = *deviceInfo;
    info.database = deviceDatabase;
    // Set ahead of the early return, so that the divisor of the range checks is not 0 without a
    // database either.
    info.rangeAlignment = 1;
    if (deviceDatabase == nullptr) return;
    DeviceDatabase* database = deviceDatabase;
    const PropertyReader property(database);

    OLECHAR* wideName = nullptr;
    if (SUCCEEDED(database->GetDeviceName(&wideName)) && wideName != nullptr) {
        // The name has to be in place before ReadProcessor, which hands it to Alignment.
        CopyNarrowName(wideName, deviceName, kDeviceNameSize);
    }
    // The host allocated the name, and it is this side's to free, whatever the call returned.
    if (wideName != nullptr) CoTaskMemFree(wideName);

    info.familyCode = property(kPropertyFamily);
    ReadProgramArea(database, property, info, programSelected, programUnavailable);
    ReadConfigArea(property, info);
    ReadIdArea(property, info, idSelected);
    ReadEepromArea(property, info, eepromSelected);
    ReadCalibrationWord(property, info, calibrationSelected);
    ReadTestArea(property, info);
    // This replaces the end that the reserved memory and calibration steps worked out: a
    // configStart of 0x2000 gives 0x1FFF. It must come before ReadProcessor, which tests
    // programEnd for 0.
    if (property(kPropertyProgramEndsBelowConfig) != 0) {
        info.programEnd = Subtract(info.configStart, 1);
    }
    ReadProcessor(database, property, info, deviceName);
}
