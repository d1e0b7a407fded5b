// The persisted port choice, and what the plug-in does when there is none yet.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/ui.h"
#include "plugin/operation_context.h"
#include "plugin/settings_path.h"

namespace {

constexpr int kLineLength = 80;
// Also the highest choice that Read accepts; a larger number falls back to 0.
constexpr std::int32_t kUsbChoice = 4;

constexpr char kFirstRunMessage[] =
    "\n\nNo previous communications information was found. Communications will be set to COM1. "
    "Use the Communications tab under Programmer Settings to select a different port.\nPlease "
    "read 'Vantrel: A FLASH Bootloader for Veyra16 \nand Veyra18 Devices' for setup information.";

}  // namespace

void PortSettings::Locate(const char* given) {
    directory[0] = '\0';
    if (given != nullptr) {
        std::snprintf(directory, sizeof(directory), "%s", given);
        return;
    }
    char name[kDirectorySize] = {};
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

bool PortSettings::Read(int* index) const {
    const std::string path = SettingsFilePath(directory, false);
    std::FILE* file = path.empty() ? nullptr : platform::OpenFile(path.c_str(), "r");
    // A choice left beside a module whose folder became read-only still counts.
    const std::string beside = std::string(directory) + kPathSeparator + kSettingsFileName;
    if (file == nullptr && directory[0] != '\0' && path != beside) {
        file = platform::OpenFile(beside.c_str(), "r");
    }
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

bool PortSettings::Write(int index, std::string* where) const {
    std::string path = SettingsFilePath(directory, true);
    std::FILE* file = path.empty() ? nullptr : platform::OpenFile(path.c_str(), "w");
    if (file == nullptr) {
        if (path.empty()) path = kSettingsFileName;
        if (where != nullptr) {
            *where = path + " cannot be written";
            if (errno != 0) *where += std::string(" (") + std::strerror(errno) + ")";
        }
        return false;
    }
    std::fprintf(file, "%x", static_cast<unsigned>(index));
    const bool written = std::fclose(file) == 0;
    if (!written && where != nullptr) *where = path + " cannot be written";
    return written;
}

int ReadPortChoice(const PortSettings& settings, ProgrammerState& state, EngineHost& output) {
    int value = 0;
    if (settings.Read(&value)) {
        if (value == kUsbChoice) state.usbMode = 1;
        return value;
    }
    output.OutputMessage(kFirstRunMessage);
    state.usbMode = 1;
    WritePortChoice(settings, state, output);
    return 0;
}

void WritePortChoice(const PortSettings& settings, const ProgrammerState& state,
                     EngineHost& output) {
    std::string where;
    errno = 0;
    if (settings.Write(state.comPortIndex, &where)) return;
    // Said when the port is chosen, while the user can still do something about it.
    const std::string port = state.comPortIndex == kUsbChoice
                                 ? std::string("USB")
                                 : "COM" + std::to_string(state.comPortIndex + 1);
    const std::string text = "The chosen port could not be kept: " + where + ". " + port +
                             " holds until the plug-in is closed.";
    output.OutputLine(text.c_str());
}

void OperationContext::WritePortSetting() {
    if (state != nullptr) WritePortChoice(portSettings, *state, *this);
}
