// What the terminal front end does and offers differently on each system: the terminal, the
// clock, the files, the ports it takes and what its help says of them. host/posix/ and
// host/win32/ implement it; the rest of host/cli/ is the same on both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace knqp {

struct CliSystem {
    // --port takes a device path besides COM1..COM4.
    bool devicePaths;
    // --sim, --sim-reset and --sim-boards: simulated boards served by knqp itself.
    bool simulatedBoards;
    // The settings command shows the plug-in's settings sheet.
    bool settingsSheet;
    const char* portHelp;
    // The help's own paragraphs before those both systems share, and its examples after them.
    const char* helpIntro;
    const char* helpExamples;
    // How a user gets another port than the one the plug-in keeps.
    const char* otherPort;
    // A word of the system's own that asks for the help as --help does ("/?"); null for none.
    const char* helpWord;
};
const CliSystem& ThisCliSystem();

bool IsTerminal(std::FILE* file);
// The width of the terminal `file` writes to; 0 when it cannot be told.
int TerminalColumns(std::FILE* file);
std::tm LocalTime(std::time_t time);
std::tm UtcTime(std::time_t time);
bool IsRegularFile(const std::string& path);
// True when `path` names the file or pipe standard output is open on (/dev/stdout,
// /proc/self/fd/1, the file it was sent to); never a terminal or the null device.
bool IsStandardOutputFile(const std::string& path);

// Why the file at `path` is not the user's to trust: empty when the user (or root) owns it and
// nobody else can write it or replace it in its folder.
std::string NotTheUsersFile(const std::string& path);
// Which file system holds `path`; 0 when it cannot be told.
std::uint64_t FileSystemOf(const std::string& path);
// The user's home folder; empty when there is none.
std::string HomeDirectory();

// The folders whose device files add to the bundled database, in the order they are read: the
// system's (KNQP_SYSTEM_DEVICES_D names another), then the user's.
std::vector<std::string> DeviceFolders();

// The device the transport opens for COM<number> when the environment maps none; null when it
// has none of its own.
const char* UnmappedComDevice(int number);

}  // namespace knqp
