/*
 * Fills a ModuleInfo step by step through the calls of ModuleInfoSystem. The module's path comes
 * first, because the key name, the version block and the signature file are all derived from it;
 * the size of the version block must be known before the block is read, and both version texts
 * come out of that block. A missing signature is the one failure that does not end the work.
 */
#include "plugin/module_info.h"

#include <cstdio>

namespace {

// A code of 0 leaves the text alone; "Failed." with code 5 becomes "Failed. (5)".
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
    // Without an extension the start is npos, and substr then takes the whole path. In
    // "C:\a.b\tool" the last dot precedes the last backslash, so ".sig" is appended to give
    // "C:\a.b\tool.sig".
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
    // Only the last extension goes: "a.b.dll" gives "a.b".
    if (dot != std::string::npos) info->keyName.resize(dot);

    std::uint32_t size = 0;
    // Cleared before each call so that a message cannot show the code of an earlier step.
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
