// Beside the DLL while its folder can be written; in a folder the user cannot write (Program
// Files), in the user's own %LOCALAPPDATA%\KNBootloader instead, so that the choice outlives
// the host. Paths are UTF-8; the system is asked with the wide calls.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/win32/wide_path.h"
#include "plugin/settings_path.h"

namespace {

using platform::Utf8Path;
using platform::WidePath;

// Creating a file there is the only test that holds for attributes, permissions and a
// read-only medium alike; the probe goes away when closed.
bool CanCreateFilesIn(const std::string& directory) {
    const std::wstring probe = WidePath(directory) + L"\\KNBootLdrport.probe." +
                               std::to_wstring(GetCurrentProcessId()) + L"." +
                               std::to_wstring(GetCurrentThreadId());
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::string UserDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                    buffer))) {
            return {};
        }
    }
    if (buffer[0] == L'\0') return {};
    return Utf8Path(buffer) + "\\KNBootloader";
}

}  // namespace

std::string SettingsFilePath(const char* moduleDirectory, bool creating) {
    const std::string directory(moduleDirectory);
    const std::string beside = directory + kPathSeparator + kSettingsFileName;
    if (!directory.empty() && CanCreateFilesIn(directory)) return beside;
    const std::string user = UserDirectory();
    if (user.empty()) return beside;
    if (creating) CreateDirectoryW(WidePath(user).c_str(), nullptr);
    return user + kPathSeparator + kSettingsFileName;
}
