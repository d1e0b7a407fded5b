#include "plugin/platform_link.h"

// Win32 itself serves the timer, the message boxes and the pages.
void ConnectPlatformServices(HostLinks&, IUnknown*) {}
