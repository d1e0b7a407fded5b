// The user-interface services of the system: Win32's own, or on other systems those the host
// lends through its host object.
#pragma once

#include "plugin/host_links.h"

struct IUnknown;

// Takes the host's services when the system needs them; nothing on Windows.
void ConnectPlatformServices(HostLinks& links, IUnknown* hostObject);
