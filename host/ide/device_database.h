// The host's device database: the plug-in's view of one device of the database file.
#pragma once

#include "formats/device_database_file.h"
#include "hostapi/device_database.h"

namespace host {

// A DeviceDatabase object that answers for a copy of `device`. The caller holds the one
// reference and releases it; the object lives until its last reference goes.
DeviceDatabase* CreateDeviceDatabase(const formats::DeviceRecord& device);

}  // namespace host
