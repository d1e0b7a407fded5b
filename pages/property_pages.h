// The two settings pages as the plug-in sees them: created for the host's sheet by AddPages,
// locked and unlocked around operations. Everything else about them stays inside pages/.
#pragma once

#include <memory>

#include "hostapi/host_objects.h"
#include "platform/com.h"

struct IKnPlatformServices;
class ProgrammerState;
class DeviceFamily;

namespace pages {

class CommunicationsPage;
class MemoryRangesPage;

// What a page needs from the plug-in.
class PageHost {
public:
    // The user applied a port: store comPortIndex in the settings file.
    virtual void WritePortSetting() = 0;
    // A rejected range is explained in the plug-in's output tab.
    virtual void OutputMessage(const char* text) = 0;
    virtual void ShowHelp(int contextId) = 0;
    // The sheet released `page`; the plug-in must not reach it afterwards.
    virtual void PageDestroyed(const void* page) = 0;

protected:
    ~PageHost() = default;
};

// What the pages reach of the plug-in. The plug-in keeps it pointed at its current state and
// family and empties it when it lets them go; a page still open then finds nothing rather than
// freed memory. Host's thread only.
struct PageLink {
    PageHost* host = nullptr;
    ProgrammerState* state = nullptr;
    const DeviceFamily* family = nullptr;
};

struct PageContext {
    std::shared_ptr<PageLink> link;
    IKnPlatformServices* services;  // POSIX: realises the page for the host; null on Windows
    HINSTANCE module;               // Windows: the DLL holding the dialog templates
};

// Create the page object and its sheet page into `handle`; nullptr (and no handle) on failure.
CommunicationsPage* CreateCommunicationsPage(const PageContext& context, HPROPSHEETPAGE* handle);
MemoryRangesPage* CreateMemoryRangesPage(const PageContext& context, HPROPSHEETPAGE* handle);

// Grey and ungrey the port choices and the baud-rate list while an operation runs.
void DisablePortControls(CommunicationsPage* page);
void EnablePortControls(CommunicationsPage* page);

}  // namespace pages
