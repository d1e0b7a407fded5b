// The persisted port choice, and what the plug-in does when there is none yet.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/settings_path.h"

namespace {

constexpr std::size_t kModuleNameLength = 255;
constexpr int kLineLength = 80;
// Also the highest choice that Read accepts; a larger number falls back to 0.
constexpr std::int32_t kUsbChoice = 4;

constexpr char kFirstRunMessage[] =
    "\n\nNo previous communications information was found. Communications will be set to COM1. "
    "Use the Communications tab under Programmer Settings to select a different port.\nPlease "
    "read 'Vantrel: A FLASH Bootloader for Veyra16 \nand Veyra18 Devices' for setup information.";

}  // namespace

// A given directory is copied as it stands, while a module file name is cut at its last separator:
// "C:\Tools\a.dll" becomes "C:\Tools". When the module name cannot be had, the directory stays
// empty.
void PortSettings::Locate(const char* given) {
    directory[0] = '\0';
    if (given != nullptr) {
        std::snprintf(directory, sizeof(directory), "%s", given);
        return;
    }
    char name[kModuleNameLength + 1] = {};
    if (!platform::ModuleFileName(name, sizeof(name))) return;
    std::snprintf(directory, sizeof(directory), "%s", name);
    // The first two characters are never a cut point (a drive, or the root).
    for (std::size_t i = std::strlen(directory); i-- > 2;) {
        if (directory[i] == kPathSeparator) {
            directory[i] = '\0';
            break;
        }
    }
}

// Returns false only when the file cannot be opened, which the caller takes as a first run. An
// empty file gives true with choice 0, and so does one whose first line holds no number.
bool PortSettings::Read(int* index) const {
    const std::string path = SettingsFilePath(directory, false);
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    *index = 0;
    char line[kLineLength + 1] = {};
    if (std::fgets(line, sizeof(line), file) != nullptr) {
        // Blanks, a sign and a 0x prefix are accepted, as the file was always read.
        const long number = std::strtol(line, nullptr, 16);
        *index = number < 0 || number > kUsbChoice ? 0 : static_cast<int>(number);
    }
    std::fclose(file);
    return true;
}

// Failures are silent: without a path or a writable file the choice is just not kept.
void PortSettings::Write(int index) const {
    const std::string path = SettingsFilePath(directory, true);
    if (path.empty()) return;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return;
    // Written in hexadecimal without a prefix, to match the base 16 that Read parses with.
    std::fprintf(file, "%x", static_cast<unsigned>(index));
    std::fclose(file);
}

void BootLoaderIntef::ComputeModuleDirectory() { portSettings.Locate(moduleDirectoryOverride); }

// Needs state to be set, since both the USB choice and the first run write to it. Choices 0 to 3
// leave usbMode as it was.
int BootLoaderIntef::ReadPortSetting() {
    int value = 0;
    if (portSettings.Read(&value)) {
        if (value == kUsbChoice) state->usbMode = 1;
        return value;
    }
    OutputMessage(kFirstRunMessage);
    state->usbMode = 1;
    // Creates the file at once, so that the next start finds it and the message is not shown
    // again.
    WritePortSetting();
    return 0;
}

void BootLoaderIntef::WritePortSetting() {
    if (state != nullptr) portSettings.Write(state->comPortIndex);
}
