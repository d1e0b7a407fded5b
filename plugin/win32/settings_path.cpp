/*
 * Joins the module's directory, which must not be null, and the settings file's name; the flag is
 * ignored.
 */
#include "plugin/settings_path.h"

std::string SettingsFilePath(const char* moduleDirectory, bool) {
    return std::string(moduleDirectory) + kPathSeparator + kSettingsFileName;
}
