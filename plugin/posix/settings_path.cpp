// Beside the shared object when its directory is writable (as on Windows) and not under /usr; a
// system-wide installation keeps the setting per user instead, in $XDG_CONFIG_HOME/knqp or
// ~/.config/knqp, and for the superuser in /var/lib/knqp.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "plugin/posix/settings_path.h"

namespace {

std::string UserDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/knqp";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/knqp";
    return {};
}

void MakeDirectories(const std::string& directory) {
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1)) {
        ::mkdir(directory.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(directory.c_str(), 0700);
}

}  // namespace

std::string SettingsFilePath(const char* moduleDirectory, bool creating) {
    return SettingsFilePathFor(moduleDirectory, creating, ::geteuid() == 0);
}

std::string SettingsFilePathFor(const char* moduleDirectory, bool creating, bool superuser) {
    const bool packaged = std::string(moduleDirectory).rfind("/usr/", 0) == 0;
    if (!packaged && moduleDirectory[0] != '\0' && ::access(moduleDirectory, W_OK) == 0) {
        return std::string(moduleDirectory) + kPathSeparator + kSettingsFileName;
    }
    const std::string directory = packaged && superuser ? "/var/lib/knqp" : UserDirectory();
    if (directory.empty()) return {};
    if (creating) MakeDirectories(directory);
    return directory + kPathSeparator + kSettingsFileName;
}
