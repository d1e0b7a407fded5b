/*
 * Finds and loads the device database and turns it into a listing. LoadDatabase falls back on
 * BundledDatabasePath when no path is given and reports a missing or unreadable database as a
 * UsageError. ListDevices sorts the records into two groups by their everyday flag and formats
 * both through Line.
 */
#include "host/device_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "host/exit_status.h"
#include "host/plugin_library.h"

#ifndef KNQP_INSTALL_DATADIR
#define KNQP_INSTALL_DATADIR "share"
#endif

namespace knqp {
namespace {

constexpr const char* kDatabaseFile = "devices.toml";

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Line(const formats::DeviceRecord& device, std::size_t width) {
    // `width` must be at least the name's length, or the unsigned subtraction wraps to a huge
    // count. With width 8, a name of 6 letters gets 4 spaces.
    std::string line = "  " + device.name + std::string(width + 2 - device.name.size(), ' ');
    char family[32];
    std::snprintf(family, sizeof family, "family %-3d  ", device.familyCode);
    return line + family + device.summary + "\n";
}

}  // namespace

std::string BundledDatabasePath() {
    std::string dir = ExecutableDirectory();
    std::string datadir = KNQP_INSTALL_DATADIR;
    // The first existing place wins. A relative data directory counts from the executable's
    // parent: with "share" and dir /usr/bin, the second place is
    // /usr/bin/../share/knqp/devices.toml. An absolute one is used as it stands.
    std::string places[] = {
        dir + "/" + kDatabaseFile,
        (datadir.empty() || datadir[0] != '/' ? dir + "/../" + datadir : datadir) + "/knqp/" +
            kDatabaseFile,
    };
    for (const std::string& place : places) {
        if (Exists(place)) return place;
    }
    return {};
}

formats::DeviceDatabaseFile LoadDatabase(const std::string& path, std::string* used) {
    *used = path.empty() ? BundledDatabasePath() : path;
    if (used->empty()) {
        throw UsageError("the bundled device database devices.toml is missing beside knqp and "
                         "in its data directory; give one with --database FILE");
    }
    try {
        return formats::LoadDeviceDatabaseFile(*used);
    } catch (const formats::DatabaseError& e) {
        throw UsageError(e.what());
    }
}

std::string ListDevices(const formats::DeviceDatabaseFile& database) {
    // One width for both groups, so their columns line up.
    std::size_t width = 0;
    for (const formats::DeviceRecord& device : database.devices) {
        width = std::max(width, device.name.size());
    }
    std::string everyday, rules;
    for (const formats::DeviceRecord& device : database.devices) {
        (device.everyday ? everyday : rules) += Line(device, width);
    }
    std::string text;
    if (!everyday.empty()) text += "Devices:\n" + everyday;
    if (!rules.empty()) {
        text += (text.empty() ? "" : "\n") +
                std::string("Devices that exercise one rule of the plug-in (for tests):\n") +
                rules;
    }
    if (text.empty()) text = "The database holds no device.\n";
    return text;
}

}  // namespace knqp
