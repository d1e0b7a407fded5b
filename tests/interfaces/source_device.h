// KV176-32K as the source tree's device database describes it, read once.
#pragma once

#include "formats/device_database_file.h"

namespace testhost {

inline const formats::DeviceRecord& SourceDevice() {
    static const formats::DeviceDatabaseFile database =
        formats::LoadDeviceDatabaseFile(KN_SOURCE_DIR "/data/devices.toml");
    return *database.Find("KV176-32K");
}

}  // namespace testhost
