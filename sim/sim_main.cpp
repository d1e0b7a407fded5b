// knqp-sim: serves a simulated board on a pseudo-terminal until SIGINT or SIGTERM.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "formats/device_database_file.h"
#include "formats/intel_hex.h"
#include "sim/tcp_bridge.h"
#include "sim/board.h"
#include "sim/database_path.h"

#ifndef KNQP_VERSION
// The build may define KNQP_VERSION. It must be a string literal, because the --version text is
// joined to it at compile time.
#define KNQP_VERSION "0"
#endif

namespace {

// Exit status for input that cannot be used. Besides option mistakes this covers a missing
// database, an unknown device and a HEX file that does not load, since main returns it whenever
// MakeBoard fails.
constexpr int kUsage = 2;
constexpr int kFailure = 1;

// Reads three hexadecimal parts and leaves `version` alone on failure. The trailing %c catches
// leftovers: "1.0.A" converts exactly three items and gives 1, 0, 10, while "1.0.Ax" converts a
// fourth and is refused.
bool ParseVersion(const std::string& text, sim::FirmwareVersion& version) {
    unsigned parts[3];
    char end = 0;
    if (std::sscanf(text.c_str(), "%x.%x.%x%c", &parts[0], &parts[1], &parts[2], &end) != 3) {
        return false;
    }
    for (unsigned part : parts) {
        // Each part must fit one byte, or the casts below would cut it: "1.0.100" gives 256 and is
        // refused instead of becoming 0.
        if (part > 0xFF) return false;
    }
    version = {static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
               static_cast<std::uint8_t>(parts[2])};
    return true;
}

std::chrono::microseconds Micros(double milliseconds) {
    return std::chrono::microseconds(static_cast<std::int64_t>(milliseconds * 1000.0 + 0.5));
}

// CLI11 keeps references to these fields and fills them during the parse, so the object must stay
// in place until then. The optional fields tell "not given" from a given zero: port 0 asks for a
// free port, and 0 ms is a valid time.
struct Arguments {
    std::string device, database, link, logPath, loadPath, dumpPath, statePath;
    std::string versionText = "1.0.A";
    int baud = 0;
    double latencyMs = 0;
    int spinUs = 0;
    bool flashTiming = false;
    bool echoAck = false;
    std::optional<double> eraseMs, programMs, eepromMs, configMs;
    std::vector<std::string> faultSpecs;
    std::optional<int> tcpPort, rfc2217Port;
    std::string resetEntry, controlLog;
    std::vector<ResetStep> entry;
};

// Only registers the options; nothing in `a` changes until Parse runs. The checks here look at one
// value at a time, and rules that join two options are left to MakeBoardOptions.
void AddOptions(CLI::App& app, Arguments& a) {
    app.add_option("--device", a.device, "device name in the database")->required();
    app.add_option("--database", a.database,
                   "device database (default: the bundled data/devices.toml)");
    app.add_option("--link", a.link, "also make this symbolic link to the serving side");
    app.add_option("--baud", a.baud,
                   "emulate a line of this baud rate: 10 bit times per byte "
                   "each way (default: no emulation)")
        ->check(CLI::PositiveNumber);
    app.add_option("--latency", a.latencyMs,
                   "model a USB-serial adapter whose latency timer "
                   "holds answer bytes back up to MS ms (default 0)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--spin", a.spinUs,
                   "wait out the last US microseconds before each timed event on the clock "
                   "instead of asleep, so that answers leave on time rather than a wake-up "
                   "later; costs CPU (default 0)")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--flash-timing", a.flashTiming,
                 "model flash times: erase row 2 ms, program block (8 bytes) 1 ms, EEPROM byte "
                 "4 ms, config byte 4 ms; the options below change one and imply this");
    // Below the programmer's read time-out: a slow board, not yet a silent one. An answer that
    // takes the whole time-out is already too late for the read that waits for it.
    const CLI::Validator belowTimeOut(
        [](std::string& text) -> std::string {
            // strtod gives 0 for text without a number, which would pass the range test, so the
            // options using this validator also check CLI::Number. To CLI11 an empty result means
            // valid: 3499.5 is taken, 3500 is not.
            const double ms = std::strtod(text.c_str(), nullptr);
            return ms >= 0 && ms < 3500 ? "" : "Value " + text + " not in range 0 to below 3500";
        },
        "FLOAT in [0 - 3500)");
    app.add_option("--erase-ms", a.eraseMs,
                   "time of one erase row or the ID block, below 3500 (the time-out)")
        ->check(CLI::Number)
        ->check(belowTimeOut);
    app.add_option("--program-ms", a.programMs, "time of one 8-byte program block, below 3500")
        ->check(CLI::Number)
        ->check(belowTimeOut);
    app.add_option("--eeprom-ms", a.eepromMs, "time of one EEPROM byte, below 3500")
        ->check(CLI::Number)
        ->check(belowTimeOut);
    app.add_option("--config-ms", a.configMs, "time of one configuration byte, below 3500")
        ->check(CLI::Number)
        ->check(belowTimeOut);
    app.add_flag("--echo-ack", a.echoAck,
                 "acknowledge writes and erases with the request's five header bytes, as some "
                 "bootloaders do, instead of the command code alone");
    app.add_option("--fault", a.faultSpecs, "inject a fault (below); may be repeated");
    app.add_option("--tcp", a.tcpPort,
                   "serve the line over TCP on 127.0.0.1:PORT as raw bytes (0: a free port); "
                   "the first line printed is then socket://127.0.0.1:PORT")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    app.add_option("--rfc2217", a.rfc2217Port,
                   "serve the line over TCP on 127.0.0.1:PORT as Telnet with RFC 2217 port "
                   "control (0: a free port); the first line is rfc2217://127.0.0.1:PORT")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    app.add_option("--reset-entry", a.resetEntry,
                   "with --rfc2217: the board runs its bootloader only once DTR and RTS went "
                   "through this sequence (as knqp --reset takes it); until then it ignores "
                   "every byte")
        ->type_name("SEQUENCE");
    app.add_option("--control-log", a.controlLog,
                   "with --tcp or --rfc2217: note connections, port settings and DTR/RTS levels "
                   "here")
        ->type_name("FILE");
    app.add_option("--log", a.logPath, "traffic log: both directions, one packet a line");
    app.add_option("--load", a.loadPath, "initial memory contents (Intel HEX)");
    app.add_option("--dump", a.dumpPath, "write the memory contents here at exit (Intel HEX)");
    app.add_option("--state", a.statePath,
                   "keep the memories in this file from one run to the next");
    app.add_option("--firmware-version", a.versionText,
                   "version the bootloader reports, three hexadecimal parts (default 1.0.A)");
    app.footer(std::string(sim::kFaultHelp) +
               "\nMemories come from the device database; HEX files use the device's hex map."
               "\nA board whose boot block was erased or written answers until it is "
               "restarted,\nand never after (with --state, the flag is kept).");
    app.name("knqp-sim");
    app.set_version_flag("--version", "knqp-sim " KNQP_VERSION);
}

// The exit status when the command line already settles the run (help, version, a mistake).
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    // The handlers must go from special to general. Help and version requests are also
    // CLI::ParseError types, so with the last handler first they would be reported as mistakes and
    // return kUsage instead of 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << "knqp-sim: " << error.what() << "\nRun 'knqp-sim --help' for the options.\n";
        return kUsage;
    }
    return std::nullopt;
}

// False, with the reason written, when an option's value cannot be used.
bool MakeBoardOptions(Arguments& a, sim::BoardOptions& options) {
    // The first bad value ends the function, so `options` may be partly filled on false and must
    // not be used then.
    if (!ParseVersion(a.versionText, options.version)) {
        std::cerr << "knqp-sim: --firmware-version '" << a.versionText
                  << "': expected three hexadecimal parts such as 1.0.A\n";
        return false;
    }
    try {
        for (const std::string& spec : a.faultSpecs) {
            options.faults.push_back(sim::ParseFault(spec));
        }
    } catch (const std::invalid_argument& error) {
        std::cerr << "knqp-sim: " << error.what() << "\n";
        return false;
    }
    options.line.baud = a.baud;
    options.line.adapterLatency = Micros(a.latencyMs);
    options.line.spin = std::chrono::microseconds(a.spinUs);
    // One time option alone switches on the whole model: with only --erase-ms 5, the row time is 5
    // ms and the other times come from DefaultFlashLatencies. The defaults have to be set before
    // the overrides below, or they would wipe them out. Those overrides test presence, not value,
    // so --erase-ms 0 does set zero.
    if (a.flashTiming || a.eraseMs || a.programMs || a.eepromMs || a.configMs) {
        options.flash = sim::DefaultFlashLatencies();
    }
    if (a.eraseMs) options.flash.eraseRow = Micros(*a.eraseMs);
    if (a.programMs) options.flash.programBlock = Micros(*a.programMs);
    if (a.eepromMs) options.flash.eepromByte = Micros(*a.eepromMs);
    if (a.configMs) options.flash.configByte = Micros(*a.configMs);
    options.echoAcknowledgement = a.echoAck;
    options.logPath = a.logPath;
    options.statePath = a.statePath;
    options.linkPath = a.link;
    // Serve builds a single bridge with a single port; given both options it would take the RFC
    // 2217 one and ignore the other.
    if (a.tcpPort && a.rfc2217Port) {
        std::cerr << "knqp-sim: give --tcp or --rfc2217, not both\n";
        return false;
    }
    if (!a.resetEntry.empty()) {
        std::string why;
        if (!a.rfc2217Port) {
            std::cerr << "knqp-sim: --reset-entry needs --rfc2217: only its port has DTR and RTS\n";
            return false;
        }
        // The parsed steps go back into the arguments, not into the board options, because the TCP
        // bridge is what watches DTR and RTS. That is why `a` is not const here.
        if (!ParseResetSequence(a.resetEntry, &a.entry, &why)) {
            std::cerr << "knqp-sim: --reset-entry '" << a.resetEntry << "': " << why << "\n";
            return false;
        }
    }
    return true;
}

// The device's board with its initial memories; false, with the reason written, when there is
// none.
bool MakeBoard(const Arguments& a, const sim::BoardOptions& options,
               std::optional<sim::Board>& board) {
    std::string database = a.database.empty() ? sim::DefaultDatabasePath() : a.database;
    if (database.empty()) {
        std::cerr << "knqp-sim: no device database found; give one with --database FILE\n";
        return false;
    }
    try {
        const formats::DeviceDatabaseFile file = formats::LoadDeviceDatabaseFile(database);
        const formats::DeviceRecord* record = file.Find(a.device);
        if (record == nullptr) {
            std::cerr << "knqp-sim: " << formats::UnknownDeviceMessage(a.device, file) << "\n";
            return false;
        }
        // The board is built in place before the HEX file is loaded into it. A failing load leaves
        // `board` holding a value although the result is false, so the caller must go by the
        // result and not by the optional.
        board.emplace(sim::LayoutFromRecord(*record), options);
        if (!a.loadPath.empty()) board->LoadHex(a.loadPath);
    } catch (const std::exception& error) {
        std::cerr << "knqp-sim: " << error.what() << "\n";
        return false;
    }
    return true;
}

// Every thread inherits the blocked signals; only the sigwait of Serve takes them.
sigset_t BlockEndingSignals() {
    // Has to run before the serving threads start. A thread created earlier would not have these
    // signals blocked, and one of them could then end the process before the dump is written.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    sigaddset(&endings, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return endings;
}

// Writes to standard error, so that a program reading the port from standard output does not meet
// these figures. The division drops fractions: a count of 2500 prints as 2 ms.
void PrintCounters(const sim::Board& board) {
    const sim::TrafficCounters counters = board.Counters();
    std::cerr << "knqp-sim: " << counters.bytesReceived << " bytes received, " << counters.bytesSent
              << " sent, " << counters.packetsReceived << " packets, "
              << counters.flashBusy.count() / 1000 << " ms of modelled flash time\n";
}

// Serves until one of `endings` arrives, then stops, writes the dump and the counters.
int Serve(sim::Board& board, const sigset_t& endings, const Arguments& a) {
    const std::string& dumpPath = a.dumpPath;
    std::optional<sim::TcpBridge> bridge;
    try {
        // The board starts first, because the bridge is given its port path and opens that path
        // anew for each connection. A failure in this block returns without a dump or counters.
        board.Start();
        if (a.tcpPort || a.rfc2217Port) {
            bridge.emplace(board.PortPath(), a.rfc2217Port.has_value(), a.entry, a.controlLog);
            const int port = bridge->Start(a.rfc2217Port ? *a.rfc2217Port : *a.tcpPort);
            std::cout << (a.rfc2217Port ? "rfc2217" : "socket") << "://127.0.0.1:" << port
                      << std::endl;
        } else {
            // std::endl flushes, so a program that launched this one through a pipe can read the
            // path at once and not only at exit.
            std::cout << board.PortPath() << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << "knqp-sim: " << error.what() << "\n";
        return kFailure;
    }

    int signal = 0;
    // A signal that came during start-up was blocked and is still pending, so this returns at once
    // for it. Which of the three signals it was makes no difference.
    sigwait(&endings, &signal);

    int status = 0;
    // The bridge goes first, so that its thread has let go of the pseudo-terminal before the board
    // is stopped.
    if (bridge) bridge->Stop();
    try {
        // A failure here sets the exit status but does not return, so the dump and the counters
        // are still written.
        board.Stop();
    } catch (const std::exception& error) {
        std::cerr << "knqp-sim: " << error.what() << "\n";
        status = kFailure;
    }
    if (!dumpPath.empty()) {
        try {
            board.DumpHex(dumpPath);
        } catch (const std::exception& error) {
            std::cerr << "knqp-sim: " << error.what() << "\n";
            status = kFailure;
        }
    }
    PrintCounters(board);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Simulated bootloader target: serves one board of the device database on a "
        "pseudo-terminal.\nPrints the path of the serving side (the port a programmer opens) "
        "on the first line of\nstandard output, then serves until SIGINT or SIGTERM, when it "
        "writes the dump and exits."};
    Arguments arguments;
    AddOptions(app, arguments);
    // A status of 0 also ends the run here: --help leaves with success before a board is built.
    if (const std::optional<int> status = Parse(app, argc, argv)) return *status;

    sim::BoardOptions options;
    if (!MakeBoardOptions(arguments, options)) return kUsage;
    std::optional<sim::Board> board;
    if (!MakeBoard(arguments, options, board)) return kUsage;

    const sigset_t endings = BlockEndingSignals();
    return Serve(*board, endings, arguments);
}
