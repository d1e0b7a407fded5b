// The device database file: every device the host knows, in a human-editable TOML file.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// Where one memory area of a device sits in an Intel HEX file.
struct AreaMap {
    std::string area;  // "program", "eeprom", "config" or "id"
    std::uint32_t hexStart = 0;
    std::uint32_t deviceStart = 0;  // device address of the byte at hexStart
    std::uint32_t length = 0;  // bytes in the hex file
};

struct DeviceRecord {
    std::string name;
    std::int32_t familyCode = 0;
    std::map<int, std::int32_t> properties;  // numbered properties (the family too); absent means 0
    std::int32_t Property(int number) const;

    bool hasReservedMemory = false;
    std::int32_t reservedCount = 0;

    bool hasProcessor = false;
    std::int32_t deviceId = 0, optionState = 0, alignment = 0;
    bool blockSizeFails = false;
    std::int32_t blockSize = 0;

    // Bytes (program addresses) the resident bootloader holds at the bottom of program memory;
    // 0 = not given.
    std::uint32_t bootBlockSize = 0;
    std::vector<AreaMap> hexMap;
    const AreaMap* HexArea(std::string_view area) const;  // null when the area is not mapped

    bool everyday = false;  // a realistic device rather than one that exercises a single rule
    std::string summary;
    std::string parent;  // the device it inherits from; empty for none

    std::string file;
    int line = 0;
};

struct DeviceDatabaseFile {
    std::vector<DeviceRecord> devices;  // in file order
    const DeviceRecord* Find(std::string_view name) const;
};

// what() reads "file:line: key: problem".
class DatabaseError : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

// Both throw DatabaseError and deliver either every device or none.
DeviceDatabaseFile LoadDeviceDatabaseFile(const std::string& path);
DeviceDatabaseFile ParseDeviceDatabase(std::string_view text, const std::string& sourceName);

// Adds the devices of another file to `database`: they may inherit from its devices, and a name
// it already has is refused naming both files. Throw DatabaseError and add every device or none.
void AddDeviceDatabaseFile(DeviceDatabaseFile& database, const std::string& path);
void AddDeviceDatabase(DeviceDatabaseFile& database, std::string_view text,
                       const std::string& sourceName);

// "unknown device 'NAME' (see `knqp devices` for the known ones)"
std::string UnknownDeviceMessage(std::string_view name);
// The same with the nearest name of `database` suggested when one is close.
std::string UnknownDeviceMessage(std::string_view name, const DeviceDatabaseFile& database);

}  // namespace formats
