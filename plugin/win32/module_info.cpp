// The module information from the system: the module's path, its version resource and the
// signature file.
#include <windows.h>

#include "platform/win32/wide_path.h"
#include "plugin/win32/system_registration.h"

namespace {

using platform::Utf8Path;
using platform::WidePath;

class Win32ModuleInfo final : public ModuleInfoSystem {
  public:
    bool ModuleFileName(void* module, std::string* path, std::uint32_t* error) override {
        wchar_t buffer[MAX_PATH + 1];
        SetLastError(0);
        const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), buffer, MAX_PATH + 1);
        // A path that filled the buffer may have been cut: never publish a wrong path.
        if (length == 0 || length > MAX_PATH) {
            *error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
            return false;
        }
        *path = Utf8Path(buffer);
        return true;
    }

    bool VersionInfoSize(const std::string& path, std::uint32_t* size,
                         std::uint32_t* error) override {
        DWORD handle = 0;
        SetLastError(0);
        *size = GetFileVersionInfoSizeW(WidePath(path).c_str(), &handle);
        if (*size == 0) *error = GetLastError();
        return *size != 0;
    }

    bool VersionInfo(const std::string& path, std::uint32_t size, std::vector<std::uint8_t>* data,
                     std::uint32_t* error) override {
        data->assign(size, 0);
        SetLastError(0);
        if (GetFileVersionInfoW(WidePath(path).c_str(), 0, size, data->data())) return true;
        *error = GetLastError();
        return false;
    }

    bool VersionString(const std::vector<std::uint8_t>& data, const char* name,
                       std::string* value) override {
        const std::wstring query = WidePath(std::string("\\StringFileInfo\\040904B0\\") + name);
        void* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), query.c_str(), &text, &length) || text == nullptr)
            return false;
        // The length is in characters and may or may not count the terminating zero.
        const wchar_t* characters = static_cast<const wchar_t*>(text);
        std::size_t count = 0;
        while (count < length && characters[count] != L'\0') ++count;
        *value = Utf8Path(std::wstring(characters, count).c_str());
        return true;
    }

    bool ReadFile(const std::string& path, std::vector<std::uint8_t>* content) override {
        const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER size{};
        // A file too large for this process's memory counts as unreadable rather than failing
        // the allocation inside registration.
        bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (64 << 20);
        if (ok) {
            content->assign(static_cast<std::size_t>(size.QuadPart), 0);
            DWORD read = 0;
            ok = content->empty() ||
                 (::ReadFile(file, content->data(), static_cast<DWORD>(content->size()), &read,
                             nullptr) &&
                  read == content->size());
        }
        CloseHandle(file);
        if (!ok) content->clear();
        return ok;
    }

    void ShowError(const std::string& text) override {
        MessageBoxA(nullptr, text.c_str(), "CModuleInfo Error", MB_OK | MB_ICONERROR);
    }
};

}  // namespace

ModuleInfoSystem& SystemModuleInfo() {
    static Win32ModuleInfo system;
    return system;
}
