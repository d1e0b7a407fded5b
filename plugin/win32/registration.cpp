// The system side of registration on Windows: the module's script and type-library resources, the
// component-category manager and the type-library registry.
#include <windows.h>
#include <comcat.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "platform/win32/wide_path.h"
#include "plugin/registration.h"
#include "plugin/win32/system_registration.h"

namespace {

// In text form because ApplyScript substitutes it for APPID in the registrar scripts.
constexpr char kAppId[] = "{8FAE6BB6-7B63-4A5F-9318-3DB337FA5243}";
// The same identifier is spelled out as text in kCategoriesKey; change both together, or
// unregistering looks for the empty categories key under another class.
constexpr CLSID kClsid =
    KN_GUID(0xA0D37B12, 0x3483, 0x4FED, 0x8F, 0x1E, 0x21, 0x42, 0x05, 0x45, 0x46, 0xB8);
// Only unregistering uses this constant. Registering takes the identifier from the type library it
// loads, so the two must agree for the entry to be found again.
constexpr GUID kLibId =
    KN_GUID(0x2A017045, 0x4D20, 0x4105, 0x9D, 0x9A, 0xEA, 0xEB, 0x71, 0x4C, 0xEF, 0x4A);
constexpr char kCategoriesKey[] =
    "CLSID\\{A0D37B12-3483-4FED-8F1E-2142054546B8}\\Implemented Categories";

// The index is not checked; it must be 0 or 1.
CATID Categories(int index) {
    static const CATID kCategories[] = {
        KN_GUID(0x23DD0110, 0x9C76, 0x48A6, 0xA9, 0x90, 0x74, 0xBF, 0x0B, 0x3A, 0xD5, 0xD1),
        KN_GUID(0xDB9FF20A, 0x938B, 0x43DA, 0xB9, 0x00, 0xBC, 0xFF, 0x51, 0x8D, 0x18, 0x78),
    };
    return kCategories[index];
}

// Call it straight after the failed call, before another system call replaces the thread's error
// code. A code of 0 becomes E_FAIL because HRESULT_FROM_WIN32(0) is S_OK, which would report the
// failure as a success.
HRESULT LastError() {
    const DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// UTF-8, so that a folder named in any script is registered as it is.
HRESULT ModulePath(HMODULE module, std::string* path) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH + 1);
    if (length == 0) return LastError();
    if (length > MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    *path = platform::Utf8Path(buffer);
    return S_OK;
}

std::wstring Widen(const std::string& text) { return platform::WidePath(text); }

// The directory without its trailing backslash, except for a drive's root.
std::string Directory(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) return std::string();
    // "C:\a.dll" has its last backslash at index 2 and gives "C:\", since "C:" alone would mean
    // the drive's current directory. "C:\kn\a.dll" gives "C:\kn".
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, slash);
}

// Runs `use` with the component-category manager, initialising COM for the call when the caller
// has not (an installer need not have).
template <typename Use>
HRESULT WithCategoryManager(Use use) {
    // A failure here does not end the call: a thread already initialised with another threading
    // model gets an error although COM is usable. CoCreateInstance decides whether the work can go
    // on.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ICatRegister* manager = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICatRegister, reinterpret_cast<void**>(&manager));
    if (SUCCEEDED(hr)) {
        // Both callers pass a count of 2 with this array, so adding a category means changing
        // those counts as well.
        CATID categories[] = {Categories(0), Categories(1)};
        hr = use(manager, categories);
        // The manager must be released before CoUninitialize, which may unload the library that
        // implements it.
        manager->Release();
    }
    // S_FALSE, meaning COM was already initialised on this thread, also counts as success and
    // needs its matching CoUninitialize. A failed initialisation must not be balanced.
    if (SUCCEEDED(init)) CoUninitialize();
    return hr;
}

// Only subkeys are counted, so a key that holds nothing but values is deleted too. This is a
// best-effort cleanup: failures are not reported to the caller.
void DeleteIfEmpty(HKEY root, const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD subkeys = 1;
    const LONG status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS && subkeys == 0) RegDeleteKeyA(root, path);
}

}  // namespace

// Runs the same script for both directions, with `registering` telling the registrar which one.
// Returns the first failure and leaves the registry alone unless the resource and the module path
// were both obtained.
HRESULT Win32Registration::ApplyScript(int id, bool registering) {
    const HRSRC resource = FindResourceA(module_, MAKEINTRESOURCEA(id), "REGISTRY");
    if (resource == nullptr) return LastError();
    const HGLOBAL loaded = LoadResource(module_, resource);
    const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
    if (bytes == nullptr) return LastError();
    // The length comes from the resource itself, because resource data need not end in a zero.
    const std::string script(static_cast<const char*>(bytes), SizeofResource(module_, resource));

    std::string path;
    const HRESULT hr = ModulePath(module_, &path);
    if (FAILED(hr)) return hr;
    const std::string quoted = QuoteForScript(path);
    const std::vector<Replacement> replacements = {
        {"APPID", kAppId}, {"Module", quoted}, {"Module_Raw", quoted}};
    return ApplyRegistrarScript(script, replacements, registering, SystemRegistry());
}

HRESULT Win32Registration::RegisterCategories() {
    return WithCategoryManager([](ICatRegister* manager, CATID* categories) {
        return manager->RegisterClassImplCategories(kClsid, 2, categories);
    });
}

HRESULT Win32Registration::UnregisterCategories() {
    const HRESULT hr = WithCategoryManager([](ICatRegister* manager, CATID* categories) {
        return manager->UnRegisterClassImplCategories(kClsid, 2, categories);
    });
    // Other categories of the class may still be listed under the key, so it goes only when no
    // subkey remains, and only after our own two were removed.
    if (SUCCEEDED(hr)) DeleteIfEmpty(HKEY_CLASSES_ROOT, kCategoriesKey);
    return hr;
}

// Tries the module itself first, then a .tlb file beside it. REGKIND_NONE loads without
// registering, which leaves the registration to the explicit call with the chosen path and help
// directory.
HRESULT Win32Registration::RegisterTypeLibrary() {
    std::string path;
    HRESULT hr = ModulePath(module_, &path);
    if (FAILED(hr)) return hr;
    const std::wstring directory = Widen(Directory(path));
    std::wstring libraryPath = Widen(path);
    ITypeLib* library = nullptr;
    hr = LoadTypeLibEx(libraryPath.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) {
        // Overwriting libraryPath makes the registry entry name the file that actually loaded.
        libraryPath = Widen(ReplaceExtension(path, ".tlb"));
        hr = LoadTypeLibEx(libraryPath.c_str(), REGKIND_NONE, &library);
    }
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(library, const_cast<LPOLESTR>(libraryPath.c_str()),
                         const_cast<LPOLESTR>(directory.c_str()));
    library->Release();
    return hr;
}

HRESULT Win32Registration::UnregisterTypeLibrary() {
    // Version 1.0, the neutral language and the 32-bit Windows platform together select the entry;
    // they have to match what the registered library declares.
    return UnRegisterTypeLib(kLibId, 1, 0, LANG_NEUTRAL, SYS_WIN32);
}

ModuleInfoSystem& Win32Registration::ModuleInfoCalls() {
    return SystemModuleInfo();
}

RegistryAccess& Win32Registration::Registry() {
    return SystemRegistry();
}

// The linker places this symbol at the start of the image, so its address is the handle of the
// module containing this code, and no handle has to be saved at load time.
extern "C" IMAGE_DOS_HEADER __ImageBase;

STDAPI DllRegisterServer() {
    Win32Registration system(reinterpret_cast<HMODULE>(&__ImageBase));
    return RegisterServer(system);
}

STDAPI DllUnregisterServer() {
    Win32Registration system(reinterpret_cast<HMODULE>(&__ImageBase));
    return UnregisterServer(system);
}
