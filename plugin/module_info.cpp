#include "plugin/module_info.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string WithCode(const char* text, std::uint32_t error) {
    if (error == 0) return text;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s (%d)", text, static_cast<int>(error));
    return buffer;
}

// The extension starts at the last dot of the file name, not of a directory.
std::size_t ExtensionStart(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

}  // namespace

std::string ReplaceExtension(const std::string& path, const char* extension) {
    return path.substr(0, ExtensionStart(path)) + extension;
}

bool GatherModuleInfo(void* module, ModuleInfoSystem& system, ModuleInfo* info) {
    *info = ModuleInfo{};
    if (module == nullptr) {
        system.ShowError("Bad module handle.");
        return false;
    }
    std::uint32_t error = 0;
    if (!system.ModuleFileName(module, &info->modulePath, &error)) {
        system.ShowError(WithCode("Call to GetModuleFilename() failed.", error));
        return false;
    }
    const std::size_t slash = info->modulePath.find_last_of('\\');
    info->keyName =
        slash == std::string::npos ? info->modulePath : info->modulePath.substr(slash + 1);
    const std::size_t dot = info->keyName.find_last_of('.');
    if (dot != std::string::npos) info->keyName.resize(dot);

    std::uint32_t size = 0;
    error = 0;
    if (!system.VersionInfoSize(info->modulePath, &size, &error)) {
        system.ShowError(WithCode("Call to GetFileVersionInfoSize() failed.", error));
        return false;
    }
    std::vector<std::uint8_t> versionInfo;
    error = 0;
    if (!system.VersionInfo(info->modulePath, size, &versionInfo, &error)) {
        system.ShowError(WithCode("Call to GetFileVersionInfo() failed.", error));
        return false;
    }
    if (!system.VersionString(versionInfo, "FileVersion", &info->fileVersion)) {
        system.ShowError("Couldn't get FileVersion from module.");
        return false;
    }
    if (!system.VersionString(versionInfo, "ProductVersion", &info->productVersion)) {
        system.ShowError("Couldn't get ProductVersion from module.");
        return false;
    }
    if (!system.ReadFile(ReplaceExtension(info->modulePath, ".sig"), &info->signature))
        info->signature.clear();
    return true;
}

#ifdef _WIN32

namespace {

class Win32ModuleInfo final : public ModuleInfoSystem {
  public:
    bool ModuleFileName(void* module, std::string* path, std::uint32_t* error) override {
        char buffer[MAX_PATH + 1];
        SetLastError(0);
        const DWORD length =
            GetModuleFileNameA(static_cast<HMODULE>(module), buffer, sizeof buffer);
        // A path that filled the buffer may have been cut: never publish a wrong path.
        if (length == 0 || length > MAX_PATH) {
            *error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
            return false;
        }
        path->assign(buffer, length);
        return true;
    }

    bool VersionInfoSize(const std::string& path, std::uint32_t* size,
                         std::uint32_t* error) override {
        DWORD handle = 0;
        SetLastError(0);
        *size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        if (*size == 0) *error = GetLastError();
        return *size != 0;
    }

    bool VersionInfo(const std::string& path, std::uint32_t size, std::vector<std::uint8_t>* data,
                     std::uint32_t* error) override {
        data->assign(size, 0);
        SetLastError(0);
        if (GetFileVersionInfoA(path.c_str(), 0, size, data->data())) return true;
        *error = GetLastError();
        return false;
    }

    bool VersionString(const std::vector<std::uint8_t>& data, const char* name,
                       std::string* value) override {
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
        void* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data.data(), query.c_str(), &text, &length) || text == nullptr)
            return false;
        // The length is in characters and may or may not count the terminating zero.
        const char* characters = static_cast<const char*>(text);
        std::size_t count = 0;
        while (count < length && characters[count] != '\0') ++count;
        value->assign(characters, count);
        return true;
    }

    bool ReadFile(const std::string& path, std::vector<std::uint8_t>* content) override {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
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

#endif  // _WIN32
