// The device database knqp uses, and the `devices` listing of it.
#pragma once

#include <string>

#include "formats/device_database_file.h"

namespace knqp {

// The bundled database: beside the executable (build tree), else in the install's data dir.
// Empty when neither exists.
std::string BundledDatabasePath();

// Loads `path`, or the bundled database with the devices of every file in DeviceFolders() when
// it is empty; throws UsageError.
formats::DeviceDatabaseFile LoadDatabase(const std::string& path, std::string* used);

// One line per device: the everyday devices of `mainFile` first, then those the device folders
// added (with their file), then those that exercise a single rule.
std::string ListDevices(const formats::DeviceDatabaseFile& database, const std::string& mainFile);

class DeviceAreas;

// One device's memory map: each area with its addresses, size and place in hex files, the boot
// block and knqp's default range; `alignment` is the plug-in's range unit (0: not known).
std::string DescribeDevice(const formats::DeviceRecord& device, const DeviceAreas& areas,
                           std::uint32_t alignment);

// The unit the Memory Ranges page reported in `text` ("aligned on a(n) N byte boundary"), or
// 1 when it refused nothing.
std::uint32_t AlignmentReported(const std::string& text);

}  // namespace knqp
