// The module information that registration publishes for the host: the DLL's path, its versions
// and the optional signature file beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModuleInfo {
    std::string modulePath;  // full path of the DLL
    std::string keyName;     // file name without directory and extension
    std::string fileVersion;
    std::string productVersion;
    std::vector<std::uint8_t> signature;  // content of the ".sig" file; empty when there is none
};

// What gathering asks of the system, one call per step, so that a test can fail any one of them.
// A failing call leaves the system's error code (0 when there is none) in `error`.
class ModuleInfoSystem {
  public:
    virtual ~ModuleInfoSystem() = default;
    virtual bool ModuleFileName(void* module, std::string* path, std::uint32_t* error) = 0;
    virtual bool VersionInfoSize(const std::string& path, std::uint32_t* size,
                                 std::uint32_t* error) = 0;
    virtual bool VersionInfo(const std::string& path, std::uint32_t size,
                             std::vector<std::uint8_t>* data, std::uint32_t* error) = 0;
    // A text of the block "\StringFileInfo\040904B0".
    virtual bool VersionString(const std::vector<std::uint8_t>& data, const char* name,
                               std::string* value) = 0;
    // The whole file; false when it does not exist or cannot be read.
    virtual bool ReadFile(const std::string& path, std::vector<std::uint8_t>* content) = 0;
    // A message box titled "CModuleInfo Error" with an error icon.
    virtual void ShowError(const std::string& text) = 0;
};

// Gathers the information of `module` in the order of its steps. The first failing step shows its
// error and ends the gathering with false.
bool GatherModuleInfo(void* module, ModuleInfoSystem& system, ModuleInfo* info);

// `path` with the extension of its file name replaced by `extension` (or `extension` appended).
std::string ReplaceExtension(const std::string& path, const char* extension);
