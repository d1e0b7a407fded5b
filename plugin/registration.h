// Self-registration of the plug-in: the class, its categories and type library, and the module
// information published for the host.
#pragma once

#include "platform/com.h"
#include "plugin/module_info.h"
#include "plugin/registrar.h"

// Where the host finds the module information of its plug-ins (under HKEY_LOCAL_MACHINE).
constexpr char kProcAboutKey[] = "SOFTWARE\\Delvoria\\KORVAN IDE\\ProcAbout";

// The steps of registration that touch the system. The Windows implementation works on the
// module's own resources; a test replaces single steps.
class RegistrationSystem {
  public:
    virtual ~RegistrationSystem() = default;
    // Applies the registrar script resource `id` with the AppID and module-path replacements.
    virtual HRESULT ApplyScript(int id, bool registering) = 0;
    virtual HRESULT RegisterCategories() = 0;
    // Also removes the class's "Implemented Categories" key when nothing is left in it.
    virtual HRESULT UnregisterCategories() = 0;
    virtual HRESULT RegisterTypeLibrary() = 0;
    virtual HRESULT UnregisterTypeLibrary() = 0;
    virtual void* Module() = 0;
    virtual ModuleInfoSystem& ModuleInfoCalls() = 0;
    virtual RegistryAccess& Registry() = 0;
};

// Both return the result of the class registration; the module information is best effort.
HRESULT RegisterServer(RegistrationSystem& system);
HRESULT UnregisterServer(RegistrationSystem& system);

// Writes the module's "ProcAbout" key: E_ACCESSDENIED when the key or one of its three texts
// cannot be written; a signature that cannot be written is left out, and without a signature
// file the value of an earlier registration is removed.
HRESULT WriteModuleInfo(const ModuleInfo& info, RegistryAccess& registry);
