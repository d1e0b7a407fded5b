// The device database knqp uses, and the `devices` listing of it.
#pragma once

#include <string>

#include "formats/device_database_file.h"

namespace knqp {

// The bundled database: beside the executable (build tree), else in the install's data dir.
// Empty when neither exists.
std::string BundledDatabasePath();

// Loads `path`, or the bundled database when it is empty; throws UsageError.
formats::DeviceDatabaseFile LoadDatabase(const std::string& path, std::string* used);

// One line per device: everyday devices first, then those that exercise a single rule.
std::string ListDevices(const formats::DeviceDatabaseFile& database);

}  // namespace knqp
