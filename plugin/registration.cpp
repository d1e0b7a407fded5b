/*
 * Runs registration and unregistration as a chain of steps on a RegistrationSystem, where the
 * first failure skips the remaining steps and becomes the result. After the chain, whatever it
 * returned, the module information is gathered and its registry key written or deleted. The
 * outcome of that second part is dropped, so a module can have its information published although
 * the class registration failed.
 */
#include "plugin/registration.h"

#include <string>
#include <utility>

#include "resources/registry_ids.h"

HRESULT WriteModuleInfo(const ModuleInfo& info, RegistryAccess& registry) {
    // Without a name the key would be the list of every module's entries.
    if (info.keyName.empty()) return E_UNEXPECTED;
    const std::string key = std::string(kProcAboutKey) + "\\" + info.keyName;
    if (FAILED(registry.CreateKey(RegistryRoot::LocalMachine, key))) return E_ACCESSDENIED;
    const std::pair<const char*, const std::string*> texts[] = {
        {"ModulePath", &info.modulePath},
        {"FileVersion", &info.fileVersion},
        {"ProductVersion", &info.productVersion},
    };
    // Nothing is rolled back: if FileVersion fails, ModulePath stays written and ProductVersion is
    // not tried. The data keeps its default type, String.
    for (const auto& [name, text] : texts) {
        RegistryData data;
        data.text = *text;
        if (FAILED(registry.SetValue(RegistryRoot::LocalMachine, key, name, data)))
            return E_ACCESSDENIED;
    }
    if (info.signature.empty()) {
        // A signature of an earlier registration would no longer belong to this module.
        registry.DeleteValue(RegistryRoot::LocalMachine, key, "Signature");
    } else {
        RegistryData data;
        data.type = RegistryData::Type::Binary;
        data.bytes = info.signature;
        registry.SetValue(RegistryRoot::LocalMachine, key, "Signature", data);
    }
    return S_OK;
}

HRESULT RegisterServer(RegistrationSystem& system) {
    HRESULT hr = system.ApplyScript(KN_REGISTRY_APPID, true);
    if (SUCCEEDED(hr)) hr = system.ApplyScript(KN_REGISTRY_BOOTLOADERINTEF, true);
    if (SUCCEEDED(hr)) hr = system.RegisterCategories();
    if (SUCCEEDED(hr)) hr = system.RegisterTypeLibrary();

    ModuleInfo info;
    if (GatherModuleInfo(system.Module(), system.ModuleInfoCalls(), &info))
        WriteModuleInfo(info, system.Registry());
    return hr;
}

// The AppID script that registration applies first is undone last. A failing step leaves the later
// ones undone, but the module information is still removed.
HRESULT UnregisterServer(RegistrationSystem& system) {
    HRESULT hr = system.UnregisterCategories();
    if (SUCCEEDED(hr)) hr = system.ApplyScript(KN_REGISTRY_BOOTLOADERINTEF, false);
    if (SUCCEEDED(hr)) hr = system.UnregisterTypeLibrary();
    if (SUCCEEDED(hr)) hr = system.ApplyScript(KN_REGISTRY_APPID, false);

    ModuleInfo info;
    // With an empty name the path would end at the list itself, and DeleteTree would take every
    // module's entry with it.
    if (GatherModuleInfo(system.Module(), system.ModuleInfoCalls(), &info) &&
        !info.keyName.empty()) {
        system.Registry().DeleteTree(RegistryRoot::LocalMachine,
                                     std::string(kProcAboutKey) + "\\" + info.keyName);
    }
    return hr;
}
