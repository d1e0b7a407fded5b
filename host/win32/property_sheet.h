// The programmer-settings sheet on Windows: a real modeless property sheet made of the pages the
// plug-in added, created hidden. knqp operates its pages through their real controls, as a user's
// clicks and keys would; `knqp settings` shows it to the user instead.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ide/host_system.h"
#include "host/win32/box_watcher.h"

namespace knqp {

// Null with a message when the sheet cannot be created (no desktop).
std::unique_ptr<Sheet> MakePropertySheet(const std::vector<HPROPSHEETPAGE>& pages,
                                         BoxWatcher& watcher, std::string* error);

}  // namespace knqp
