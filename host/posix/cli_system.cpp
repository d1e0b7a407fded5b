/*
 * Supplies what the command line needs from a POSIX system: its help texts and feature flags,
 * terminal and time queries, file identity and ownership checks, and default folders and port
 * devices. ThisCliSystem hands out one constant table built over the texts. The other functions
 * stand on their own, except that NotTheUsersFile builds on the two helpers that judge write
 * permission. No answer is cached, so a change to the environment or the file system shows at the
 * next call.
 */
#include "host/cli/cli_system.h"

#include <cstdlib>

#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace knqp {
namespace {

const char* const kPortHelp =
    "serial device (e.g. /dev/ttyUSB0), COM1..COM4, or a port server's\n"
    "rfc2217://HOST:PORT or socket://HOST:PORT; default: the port the plug-in\n"
    "keeps; repeat it for several boards at once";
// Parts of this text repeat what code decides and must change with it: COM1 as /dev/ttyS0 comes
// from UnmappedComDevice, and the place of the state files from StateDirectory in
// embedded_board.cpp.
const char* const kHelpIntro =
    "Without --port the port the plug-in keeps is used (COM1, /dev/ttyS0, at first). COM1..COM4\n"
    "name the plug-in's own ports, mapped to devices by the variables KNBOOT_COM1..KNBOOT_COM4;\n"
    "a device given with --port is served under the plug-in's port number, whose choice stays.\n"
    "rfc2217://HOST:PORT reaches a port that a port server exports with RFC 2217 (baud rate,\n"
    "line format and DTR/RTS set on the far port); socket://HOST:PORT carries raw bytes, the\n"
    "far port keeping the settings of its server.\n"
    "\n"
    "--reset SEQUENCE drives DTR and RTS before the operation, for boards that enter their\n"
    "bootloader after a reset: steps separated by commas, dtr=1 or rts=1 asserting a line,\n"
    "dtr=0 or rts=0 releasing it, a wait such as 100ms (at most 10000ms). Both lines end\n"
    "released. E.g. dtr=0,rts=1,100ms,dtr=1,rts=0,50ms,dtr=0. knqp.toml: reset = \"...\".\n"
    "\n"
    "--sim serves the command from the embedded simulated board instead of a real one. It keeps\n"
    "its memories between invocations in $XDG_STATE_HOME/knqp/DEVICE.state (~/.local/state/knqp/\n"
    "when XDG_STATE_HOME is not set), as a board keeps its flash; --sim-reset, or deleting that\n"
    "file, starts from a blank board.\n"
    "\n"
    "The bootloader lives at the bottom of program memory. By default the range starts right\n"
    "after it, so that program and erase leave it in place; -r 0:END erases it too, after a\n"
    "question that -y answers Yes (without a terminal and without -y the answer is No).\n"
    "\n"
    "With several ports (-p repeated, or --ports LIST) all boards are served at once, each by a\n"
    "knqp of its own; questions are answered No unless -y. A table at the end gives each\n"
    "board's result; the exit status is 0 only when every board succeeded. --sim-boards N tries\n"
    "it on N simulated boards (DEVICE.state, DEVICE-2.state ... in the directory above).\n"
    "\n";
const char* const kHelpExamples =
    "  knqp -d KV176-32K --sim program firmware.hex\n"
    "  knqp -d KV176-32K -p /dev/ttyUSB0 -b 57600 read backup.hex\n"
    "  knqp -d KV176-32K -a program -r 200:7fff verify firmware.hex\n"
    "  knqp -d KV176-32K -p rfc2217://127.0.0.1:4000 --reset dtr=1,100ms,dtr=0 program fw.hex\n"
    "  knqp -d KV176-32K --sim --offset 200 program app.bin eeprom.s19\n"
    "  knqp devices";
const char* const kOtherPort = "-p names another, --sim serves the embedded simulated board";

}  // namespace

const CliSystem& ThisCliSystem() {
    // The values are matched to the fields of CliSystem by position, so a field added or moved
    // there needs the same change here. The object is static, which keeps the returned reference
    // valid for the rest of the run.
    static const CliSystem kPosix = {/*devicePaths=*/true,
                                     /*simulatedBoards=*/true,
                                     /*settingsSheet=*/false,
                                     kPortHelp,
                                     kHelpIntro,
                                     kHelpExamples,
                                     kOtherPort,
                                     /*helpWord=*/nullptr};
    return kPosix;
}

bool IsTerminal(std::FILE* file) {
    return isatty(fileno(file)) == 1;
}

// Gives 0 when the size cannot be had, for example when the output goes to a file or a pipe, so a
// caller must take 0 as "unknown" and not as a width.
int TerminalColumns(std::FILE* file) {
    struct winsize size {};
    if (ioctl(fileno(file), TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

// localtime_r fills the caller's own structure; plain localtime would share one static buffer
// between calls.
std::tm LocalTime(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

std::tm UtcTime(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    return utc;
}

// stat follows symbolic links, so a link to a regular file counts as one. A missing path, a
// folder, a pipe or a device gives false.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A device (a terminal, the null device) keeps nothing that two writers could spoil.
bool IsStandardOutputFile(const std::string& path) {
    // Device and inode numbers together identify a file, so the match also holds when the path
    // reaches the redirected output through another name or a link.
    struct stat named {}, out {};
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           !S_ISCHR(out.st_mode) && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

namespace {

// Group write is others' write, unless the group is the user's own private one.
bool OthersInGroup(gid_t group) {
    // The group passes as private only when it is the process's effective group and its entry
    // lists no members. A group id without an entry counts as shared, the cautious answer.
    if (group != getegid()) return true;
    const struct group* entry = getgrgid(group);
    return entry == nullptr || (entry->gr_mem != nullptr && entry->gr_mem[0] != nullptr);
}

// Looks at the mode bits alone: 0644 gives false, 0666 gives true, and 0664 depends on
// OthersInGroup.
bool OthersMayWrite(const struct stat& info) {
    return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && OthersInGroup(info.st_gid));
}

}  // namespace

// Returns the reason for refusing the file, worded to follow a path in a message, or an empty text
// when no check objects. Root counts as an acceptable owner of both file and folder, since root
// can change them anyway.
std::string NotTheUsersFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "it cannot be examined";
    if (info.st_uid != geteuid() && info.st_uid != 0) return "it belongs to another user";
    if (OthersMayWrite(info)) return "others can write it";
    // Keeps the trailing slash: "/etc/a.toml" gives "/etc/". Without a slash find_last_of returns
    // npos, npos + 1 wraps to 0 and the folder is empty, which the next stat turns into ".".
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    struct stat holder {};
    if (stat(folder.empty() ? "." : folder.c_str(), &holder) != 0) return "it cannot be examined";
    // A sticky folder (/tmp) lets others add files, not replace this one.
    if ((holder.st_mode & S_ISVTX) == 0 && OthersMayWrite(holder)) {
        return "others can replace it in its folder";
    }
    // Checked even for a sticky folder, because the folder's owner may still rename or remove
    // entries in it.
    if (holder.st_uid != geteuid() && holder.st_uid != 0) {
        return "its folder belongs to another user";
    }
    return {};
}

// The device number is raised by one so that 0 can stand for "cannot be examined". The result is
// meant for comparing two paths, not for use as a device number.
std::uint64_t FileSystemOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_dev) + 1;
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // The user database is asked only when HOME is unset or empty; when it has no entry either,
    // the result is empty.
    if (const struct passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::vector<std::string> DeviceFolders() {
    std::vector<std::string> folders;
    const char* system = std::getenv("KNQP_SYSTEM_DEVICES_D");
    // The system folder comes first and is always present in the list, whether it exists or not.
    // An empty variable counts as unset.
    folders.push_back(system != nullptr && system[0] != '\0' ? system : "/etc/knqp/devices.d");
    // As the XDG base directories have it: a relative XDG_CONFIG_HOME is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/') {
        folders.push_back(std::string(config) + "/knqp/devices.d");
    } else if (home != nullptr && home[0] == '/') {
        folders.push_back(std::string(home) + "/.config/knqp/devices.d");
    }
    return folders;
}

// Takes 1..5, where 5 is the "USB" choice of the settings page; 2 gives /dev/ttyS1, and a number
// outside the range gives null.
const char* UnmappedComDevice(int number) {
    // The transport's own map.
    static const char* const kDevices[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3",
                                           "/dev/ttyUSB0"};
    return number >= 1 && number <= 5 ? kDevices[number - 1] : nullptr;
}

}  // namespace knqp
