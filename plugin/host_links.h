// The plug-in's links to its host: every service reference it holds, each given back once, and
// the objects the host only lends (the device database, the memory images).
#pragma once

#include <cstdint>

#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/platform_services.h"
#include "plugin/host_ref.h"

struct DeviceDatabase;

// Memory-image slots, in the order of the image and event tables.
enum ImageSlot { kProgramSlot, kConfigSlot, kEepromSlot, kIdSlot, kTestSlot, kImageSlots };

class HostLinks {
public:
    HostRef<IKorvanToolHost>& Host() { return host; }
    HostRef<IKorvanMenuService>& MenuService() { return menuService; }
    HostRef<IKorvanToolbarService>& ToolbarService() { return toolbarService; }
    HostRef<IKorvanStatusBar>& StatusBar() { return statusBar; }
    HostRef<IKorvanOutputWindow>& OutputWindow() { return outputWindow; }
    std::int32_t& OutputTab() { return outputTab; }
    HostRef<IKorvanToolbar>& Toolbar() { return toolbar; }
    // Hosts without Win32 user-interface services; null otherwise.
    HostRef<IKnPlatformServices>& PlatformServices() { return platformServices; }
    DeviceDatabase*& Database() { return database; }
    IKorvanMemoryImage*& Image(int slot) { return images[slot]; }
    HostRef<IKorvanEventSource>& Events(int slot) { return events[slot]; }

private:
    HostRef<IKorvanToolHost> host;
    HostRef<IKorvanMenuService> menuService;
    HostRef<IKorvanToolbarService> toolbarService;
    HostRef<IKorvanStatusBar> statusBar;
    HostRef<IKorvanOutputWindow> outputWindow;
    std::int32_t outputTab = 0;
    HostRef<IKorvanToolbar> toolbar;
    HostRef<IKnPlatformServices> platformServices;
    DeviceDatabase* database = nullptr;            // lent
    IKorvanMemoryImage* images[kImageSlots] = {};  // lent
    HostRef<IKorvanEventSource> events[kImageSlots];
};
