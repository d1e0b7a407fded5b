// Identifiers of the registrar scripts and the type library inside KNBootloader.dll; shared by the
// resource script and the registration code, so plain defines only.
#pragma once

#define KN_REGISTRY_APPID 101            // the AppID rows
#define KN_REGISTRY_BOOTLOADERINTER 103  // the non-creatable class; never applied
#define KN_REGISTRY_BOOTLOADERINTEF 104  // ProgIDs and the class key of the plug-in
#define KN_TYPELIB 1
