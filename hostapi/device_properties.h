// The numbered properties of the selected device that the host's database answers
// (DeviceDatabase::GetProperty). A property the device lacks answers 0.
#pragma once

#include <cstdint>

enum DeviceProperty : std::int32_t {
    kPropertyProgramUnitAddresses = 2,  // addresses per program unit
    kPropertyProgramEnd = 5,            // last program-memory address; 0: none
    kPropertyProgramWordBytes = 6,
    kPropertyProgramWordAddresses = 7,
    kPropertyProgramWritable = 10,
    kPropertyHasCalibration = 22,  // a calibration word at the top of program memory
    kPropertyCalibrationAddress = 24,
    kPropertyHasTest = 32,
    kPropertyTestStart = 33,
    kPropertyTestEnd = 34,
    kPropertyHasId = 41,
    kPropertyIdStart = 43,
    kPropertyIdEnd = 44,
    kPropertyConfigStart = 60,  // 0: no configuration memory
    kPropertyConfigEnd = 61,
    kPropertyConfigWordBytes = 62,
    kPropertyConfigWordAddresses = 63,
    kPropertyFamily = 68,
    kPropertyHasEeprom = 71,
    kPropertyEepromOffset = 73,  // device address of EEPROM image index 0 when the start is 0
    kPropertyEepromStart = 74,   // 0: counted from the offset
    kPropertyEepromEnd = 75,
    kPropertyEepromWordBytes = 76,
    kPropertyEepromWordAddresses = 77,
    kPropertyProgramEndsBelowConfig = 241,  // program memory ends right below configuration memory
};
