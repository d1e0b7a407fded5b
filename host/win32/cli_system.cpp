/*
 * Supplies the command line with what differs on Windows: the help texts and feature flags, the
 * console test, time conversion, file checks and the folders for device files. The functions keep
 * no state between calls. Several give a fixed answer whatever they are passed, because the
 * question behind them is not asked on this system.
 */
#include "host/cli/cli_system.h"

#include <windows.h>

#include <io.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace knqp {
namespace {

// Each backslash is doubled for C++, so the user sees \\.\COM12.
const char* const kPortHelp =
    "COM1, COM7, \\\\.\\COM12, rfc2217://HOST:PORT or socket://HOST:PORT;\n"
    "default: the port the plug-in keeps; repeat it for several boards at once";
const char* const kHelpIntro =
    "-p COMn reaches any serial port, COM5 and above too (a USB adapter's COM7: -p COM7; also\n"
    "written \\\\.\\COM12), without changing the port the plug-in keeps. Without -p that port\n"
    "is used: COM1 at first, or the one chosen with 'knqp settings', which shows the plug-in's\n"
    "settings sheet. 'knqp ports' lists the ports there are. -p rfc2217://HOST:PORT reaches a\n"
    "port a port server exports with RFC 2217; socket://HOST:PORT carries raw bytes.\n"
    "--reset SEQUENCE drives DTR and RTS first, e.g. dtr=0,rts=1,100ms,dtr=1,rts=0,50ms,dtr=0.\n"
    "knqp.exe loads KNBootloader.dll from its own folder.\n"
    "\n"
    "The bootloader lives at the bottom of program memory. By default the range starts right\n"
    "after it, so that program and erase leave it in place; -r 0:END erases it too, after the\n"
    "plug-in's question on the desktop, which -y answers Yes.\n"
    "\n";
const char* const kHelpExamples =
    "  knqp -d KV176-32K -p COM3 program firmware.hex\n"
    "  knqp -d KV176-32K -p COM12 program firmware.hex\n"
    "  knqp -d KV176-32K -p COM1 -b 57600 read backup.hex\n"
    "  knqp -d KV176-32K -p COM3 -a program read program.bin\n"
    "  knqp -d KV176-32K settings\n"
    "  knqp devices";
const char* const kOtherPort = "choose it with 'knqp settings'";

}  // namespace

const CliSystem& ThisCliSystem() {
    // Built at the first call and shared by later ones. The values go by position, so their order
    // must follow CliSystem's own.
    static const CliSystem kWindows = {/*devicePaths=*/false,
                                       /*simulatedBoards=*/false,
                                       /*settingsSheet=*/true,
                                       kPortHelp,
                                       kHelpIntro,
                                       kHelpExamples,
                                       kOtherPort,
                                       /*helpWord=*/"/?"};
    return kWindows;
}

bool IsTerminal(std::FILE* file) {
    // A console, not any character device (NUL is one too); _isatty answers 64 for a console.
    const intptr_t os = _get_osfhandle(_fileno(file));
    if (os == -1) return false;
    const auto handle = reinterpret_cast<HANDLE>(os);
    DWORD mode = 0;
    // Both tests must hold: NUL passes the first as a character device, but GetConsoleMode fails
    // on it.
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(std::FILE*) {
    // The width is not measured; the answer is 0 for a console too.
    return 0;
}

std::tm LocalTime(std::time_t time) {
    std::tm local{};
    // Microsoft's localtime_s takes the result first and the time second, the reverse of the C11
    // function of that name; gmtime_s below does the same.
    localtime_s(&local, &time);
    return local;
}

std::tm UtcTime(std::time_t time) {
    std::tm utc{};
    gmtime_s(&utc, &time);
    return utc;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    // A path that does not exist or cannot be examined counts as not regular, as a folder does.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Windows gives no file identity through stat; "-" is the one name of standard output.
bool IsStandardOutputFile(const std::string&) { return false; }

// The folders a project is kept in are the user's own on Windows; no owner is asked.
std::string NotTheUsersFile(const std::string&) {
    return {};
}

std::uint64_t FileSystemOf(const std::string&) {
    return 0;
}

std::string HomeDirectory() {
    const char* home = std::getenv("USERPROFILE");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    return home ? home : "";
}

std::vector<std::string> DeviceFolders() {
    std::vector<std::string> folders;
    const char* system = std::getenv("KNQP_SYSTEM_DEVICES_D");
    const char* programData = std::getenv("ProgramData");
    // KNQP_SYSTEM_DEVICES_D replaces the ProgramData folder and is used as it stands, with nothing
    // appended. Otherwise a ProgramData of C:\ProgramData gives C:\ProgramData\knqp\devices.d. An
    // empty variable counts as unset.
    if (system != nullptr && system[0] != '\0') {
        folders.push_back(system);
    } else if (programData != nullptr && programData[0] != '\0') {
        folders.push_back(std::string(programData) + "\\knqp\\devices.d");
    }
    const char* appData = std::getenv("APPDATA");
    // The user's folder comes after the system one, whichever way that was chosen. With none of
    // the variables set the list is empty, and no folder is checked for existence here.
    if (appData != nullptr && appData[0] != '\0') {
        folders.push_back(std::string(appData) + "\\knqp\\devices.d");
    }
    return folders;
}

// COM<N> is the system's own port of that name.
const char* UnmappedComDevice(int) {
    return nullptr;
}

}  // namespace knqp
