#include "plugin/platform_link.h"

#include "platform/ui.h"

void ConnectPlatformServices(HostLinks& links, IUnknown* hostObject) {
    // Timer, message boxes and pages go through the host here; without them operations still run
    // but nothing ticks.
    links.PlatformServices().Query(hostObject, IID_IKnPlatformServices);
    platform::SetPlatformServices(links.PlatformServices().get());
}
