// The command line of knqp: one command per invocation, with the options that choose the device,
// the port and what is programmed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace knqp {

enum class Command {
    kEnable, kProgram, kRead, kVerify, kErase, kBlankCheck, kDevices, kPorts, kSettings };

// A memory area as the user names it on the command line and in the hex map.
enum class Area { kProgram, kConfig, kId, kEeprom };

struct AddressRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // inclusive
};

struct Options {
    Command command = Command::kDevices;
    std::string file;  // program, read ("-" for standard output) and verify: the first of files
    std::vector<std::string> files;  // program and verify merge them; read has one
    std::string format;  // hex, srec or bin for every file; empty: by each file's extension
    std::optional<std::uint32_t> offset;  // hex address of a binary file's first byte
    std::string device;
    std::string port;  // empty: the port the plug-in keeps, or the embedded board with `sim`
    // Every port given; with several, each board is programmed by a worker process of its own.
    std::vector<std::string> ports;
    bool failFast = false;  // several boards: stop the others once one has failed
    int simBoards = 0;      // simulated boards served at once, instead of ports
    std::string gangWorker;  // set by a gang for each of its workers (not for users)
    int baud = 9600;
    std::optional<AddressRange> range;
    std::optional<std::vector<Area>> areas;
    bool areasFromProject = false;  // `areas` is knqp.toml's, not the command line's
    bool yes = false;
    bool noVerify = false;
    // program and verify: read back and compare the whole range, not only the file's blocks
    bool verifyWholeRange = false;
    bool sim = false;  // serve the command from the embedded simulated board
    bool simReset = false;
    std::string database;
    std::string trace;
    std::string reset;  // DTR and RTS levels and waits before the operation; empty: none
    bool quiet = false;    // errors and the final result line only
    bool verbose = false;  // timestamps on the plug-in's texts, the line's counts at the end
    bool noConfig = false;
    std::string projectFile;               // the knqp.toml in force; empty: none
    std::vector<std::string> projectKeys;  // its keys that the command line left to it
    std::string json;  // --json: where the results go as JSON ("-" for standard output)
    std::string jsonAppend;  // --json-append: a JSON Lines log that the results are added to
};

struct ParsedCommandLine {
    bool run = false;    // false: help, version or an error was printed; exit with `status`
    int status = 0;
    Options options;
    std::string error;  // the usage error printed, without "knqp: "
    bool commandGiven = false;  // options.command is the one the user named
};

// Help and version go to `out`, errors to `err`.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err);
// What is wrong with options that each parse on their own: a port that is none, options that
// do not go together or with the command; the first such problem, empty when there is none.
std::string Validate(const Options& o);
// True when an output (--json, --json-append, --trace, read's FILE) is the same file as an input
// or as another output.
bool WritesOverItsFiles(const Options& o);

// socket://HOST:PORT or rfc2217://HOST:PORT, a serial port reached over the network.
bool IsNetworkPortName(const std::string& port);
// COMn (n from 1) or \\.\COMn, in any case: a Windows serial port.
bool WindowsComPort(const std::string& port);

const char* AreaName(Area area);
// The area of a name as -a and knqp.toml take it, in any case; false for no area.
bool AreaNamed(const std::string& name, Area* area);
const char* CommandName(Command command);

}  // namespace knqp
