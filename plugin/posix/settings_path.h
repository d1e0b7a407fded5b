// Where the settings file lives on POSIX, for whoever runs the plug-in.
#pragma once

#include <string>

#include "plugin/settings_path.h"

// The settings file's path for a process of the superuser or of another user: nothing is ever
// written under /usr, which a package owns; the superuser's choice lives in /var/lib/knqp instead.
std::string SettingsFilePathFor(const char* moduleDirectory, bool creating, bool superuser);
