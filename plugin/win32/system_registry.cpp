// The Windows registry behind RegistryAccess.
#include <windows.h>

#include "platform/win32/wide_path.h"
#include "plugin/win32/system_registration.h"

namespace {

using platform::WidePath;

// Keys, names and data are UTF-8; the registry takes them wide, so that any path is written as
// it is (an ASCII text gives the same value as before).
std::wstring W(const std::string& text) { return WidePath(text); }

// Maps the portable root names to the predefined handles, which are always open and need no
// closing.
HKEY RootKey(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::ClassesRoot:
            return HKEY_CLASSES_ROOT;
        case RegistryRoot::CurrentUser:
            return HKEY_CURRENT_USER;
        case RegistryRoot::LocalMachine:
            return HKEY_LOCAL_MACHINE;
        case RegistryRoot::Users:
            return HKEY_USERS;
        case RegistryRoot::CurrentConfig:
            return HKEY_CURRENT_CONFIG;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return HKEY_CLASSES_ROOT;
}

// Turns a registry status into an HRESULT. The registry functions return their error directly
// instead of through GetLastError; status 5, access denied, becomes 0x80070005.
HRESULT FromStatus(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

class Win32Registry final : public RegistryAccess {
  public:
    HRESULT CreateKey(RegistryRoot root, const std::string& path) override {
        HKEY key = nullptr;
        const LONG status =
            RegCreateKeyExW(RootKey(root), W(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) RegCloseKey(key);
        return FromStatus(status);
    }

    HRESULT SetValue(RegistryRoot root, const std::string& path, const std::string& name,
                     const RegistryData& data) override {
        HKEY key = nullptr;
        LONG status =
            RegCreateKeyExW(RootKey(root), W(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return FromStatus(status);
        const std::wstring wideName = W(name);
        const wchar_t* valueName = name.empty() ? nullptr : wideName.c_str();
        switch (data.type) {
            case RegistryData::Type::String:
            case RegistryData::Type::ExpandString: {
                const std::wstring text = W(data.text);
                status =
                    RegSetValueExW(key, valueName, 0,
                                   data.type == RegistryData::Type::String ? REG_SZ : REG_EXPAND_SZ,
                                   reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
                break;
            }
            case RegistryData::Type::Dword: {
                const DWORD number = data.number;
                status = RegSetValueExW(key, valueName, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&number), sizeof number);
                break;
            }
            case RegistryData::Type::Binary:
                status = RegSetValueExW(key, valueName, 0, REG_BINARY, data.bytes.data(),
                                        static_cast<DWORD>(data.bytes.size()));
                break;
        }
        RegCloseKey(key);
        return FromStatus(status);
    }

    HRESULT DeleteTree(RegistryRoot root, const std::string& path) override {
        // An empty path would mean the whole root.
        if (path.empty()) return E_INVALIDARG;
        const LONG status = RegDeleteTreeW(RootKey(root), W(path).c_str());
        return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
    }

    HRESULT DeleteValue(RegistryRoot root, const std::string& path,
                        const std::string& name) override {
        HKEY key = nullptr;
        LONG status = RegOpenKeyExW(RootKey(root), W(path).c_str(), 0, KEY_SET_VALUE, &key);
        if (status == ERROR_FILE_NOT_FOUND) return S_OK;
        if (status != ERROR_SUCCESS) return FromStatus(status);
        status = RegDeleteValueW(key, name.empty() ? nullptr : W(name).c_str());
        RegCloseKey(key);
        return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
    }
};

}  // namespace

// The instance is created on the first call and shared by all callers for the life of the module.
RegistryAccess& SystemRegistry() {
    static Win32Registry registry;
    return registry;
}
