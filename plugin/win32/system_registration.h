// The system side of registration on Windows: the real module information, registry and
// registration steps.
#pragma once

#include "plugin/module_info.h"
#include "plugin/registrar.h"
#include "plugin/registration.h"

ModuleInfoSystem& SystemModuleInfo();
RegistryAccess& SystemRegistry();

// Registration of `module` (the DLL, or a test program carrying the same resources).
class Win32Registration : public RegistrationSystem {
  public:
    explicit Win32Registration(HMODULE module) : module_(module) {}
    HRESULT ApplyScript(int id, bool registering) override;
    HRESULT RegisterCategories() override;
    HRESULT UnregisterCategories() override;
    HRESULT RegisterTypeLibrary() override;
    HRESULT UnregisterTypeLibrary() override;
    void* Module() override { return module_; }
    ModuleInfoSystem& ModuleInfoCalls() override;
    RegistryAccess& Registry() override;

  private:
    HMODULE module_;
};
