// The plug-in on Windows: KNBootloader.dll beside knqp.exe, loaded by its full path.
#include "host/ide/plugin_library.h"

#include <windows.h>

namespace knqp {
namespace {

constexpr const char* kPluginFile = "KNBootloader.dll";

}  // namespace

std::string ExecutableDirectory() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return ".";
    std::string text(path, length);
    auto separator = text.find_last_of("\\/");
    return separator == std::string::npos ? "." : text.substr(0, separator);
}

std::vector<std::string> PluginLibrary::Candidates() {
    return {ExecutableDirectory() + "\\" + kPluginFile};
}

bool PluginLibrary::Load(std::string* error) {
    const std::string place = Candidates().front();
    if (GetFileAttributesA(place.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *error = std::string("the plug-in ") + kPluginFile +
                 " is missing beside knqp.exe: " + "looked for " + place + "\nPut the " +
                 kPluginFile + " of the same release in that folder.";
        return false;
    }
    // The module's own imports are then looked up beside it first, not in the current folder.
    HMODULE module = LoadLibraryExA(place.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        *error = "cannot load the plug-in " + place + ": Windows error " +
                 std::to_string(GetLastError());
        return false;
    }
    handle_ = module;
    path_ = place;
    return true;
}

void* PluginLibrary::Symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace knqp
