// Help of the settings pages.
#pragma once

#include <cstdint>
#include <functional>

constexpr std::int32_t kHelpContextCommunications = 1000;
constexpr std::int32_t kHelpContextMemoryRanges = 1001;

// Writes one line into the plug-in's output tab.
using HelpNotice = std::function<void(const char* text)>;

// Shows the help page `contextId`: on Windows in the HTML help viewer, with the help file that the
// host's installation names in the registry. Elsewhere there is no viewer; the first request of
// the process says so through `notice`, later ones do nothing.
void ShowHelp(std::int32_t contextId, const HelpNotice& notice);
