// The plug-in's own COM identity: its class, its own interface and its type library.
#pragma once

#include "platform/com.h"

// {A0D37B12-3483-4FED-8F1E-2142054546B8}
constexpr CLSID CLSID_BootLoaderIntef =
    KN_GUID(0xA0D37B12, 0x3483, 0x4FED, 0x8F, 0x1E, 0x21, 0x42, 0x05, 0x45, 0x46, 0xB8);
// {9F4A5A38-15A9-4A2A-8A6C-892384D9E102}
constexpr IID IID_IBootLoaderIntef =
    KN_GUID(0x9F4A5A38, 0x15A9, 0x4A2A, 0x8A, 0x6C, 0x89, 0x23, 0x84, 0xD9, 0xE1, 0x02);
// {2A017045-4D20-4105-9D9A-EAEB714CEF4A}
constexpr GUID LIBID_KNBootloaderLib =
    KN_GUID(0x2A017045, 0x4D20, 0x4105, 0x9D, 0x9A, 0xEA, 0xEB, 0x71, 0x4C, 0xEF, 0x4A);

// Adds nothing to IUnknown; it names the object in the type library.
struct IBootLoaderIntef : IUnknown {
protected:
    ~IBootLoaderIntef() = default;
};
