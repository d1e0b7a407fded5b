#include "host/cli/command_line.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#endif

namespace knqp {
namespace {

// Options as the parser leaves them for `knqp -d KV176-32K program a.hex`, changed per case.
Options Program() {
    Options o;
    o.command = Command::kProgram;
    o.device = "KV176-32K";
    // The file name stands in both file and files, so a row that replaces one replaces the other
    // too, as the row for read with "-" does.
    o.file = "a.hex";
    o.files = {"a.hex"};
    return o;
}

TEST(CommandLineValidate, GivesTheFirstProblemOrNone) {
    const struct {
        const char* name;
        void (*change)(Options&);
        const char* problem;  // empty: none
    } cases[] = {
        {"program", [](Options&) {}, ""},
        {"a device path and a numbered port",
         [](Options& o) { o.ports = {"COM2", "/dev/ttyUSB1"}; }, ""},
        {"a COM port the plug-in lacks", [](Options& o) { o.ports = {"/dev/ttyUSB1", "COM12"}; },
         "--port 'COM12': the plug-in knows COM1 to COM4 only; give the device path instead"},
        {"a bare com", [](Options& o) { o.ports = {"com"}; },
         "--port 'com': the plug-in knows COM1 to COM4 only; give the device path instead"},
        {"an empty port", [](Options& o) { o.ports = {""}; },
         "--port: give a serial device such as /dev/ttyUSB0, or COM1..COM4"},
        {"the ports before everything else",
         [](Options& o) {
             o.ports = {"COM7"};
             o.sim = true;
             o.device.clear();
         },
         "--port 'COM7': the plug-in knows COM1 to COM4 only; give the device path instead"},
        {"--sim with a port",
         [](Options& o) {
             o.sim = true;
             o.ports = {"COM1"};
         },
         "--sim serves the embedded simulated board; give it without --port, --ports and "
         "--sim-boards"},
        {"--sim with --sim-boards",
         [](Options& o) {
             o.sim = true;
             o.simBoards = 2;
         },
         "--sim serves the embedded simulated board; give it without --port, --ports and "
         "--sim-boards"},
        {"--sim-reset alone", [](Options& o) { o.simReset = true; },
         "--sim-reset resets the embedded simulated board; give it with --sim"},
        {"--sim-reset with --sim-boards",
         [](Options& o) {
             o.simReset = true;
             o.simBoards = 3;
         },
         ""},
        {"--sim-boards with a port",
         [](Options& o) {
             o.simBoards = 2;
             o.ports = {"COM1"};
         },
         "--sim-boards serves simulated boards instead of ports; give it without --port and "
         "--ports"},
        {"--sim-reset with a port",
         [](Options& o) {
             o.simReset = true;
             o.ports = {"COM1"};
         },
         "--sim-reset starts the embedded board blank; it does not apply with --port"},
        {"--no-verify for read",
         [](Options& o) {
             o.command = Command::kRead;
             o.noVerify = true;
             o.device.clear();
         },
         "--no-verify skips the read-back of program; it does not apply to read"},
        {"--verify-whole-range for read",
         [](Options& o) {
             o.command = Command::kRead;
             o.verifyWholeRange = true;
         },
         "--verify-whole-range reads back after program and for verify; it does not apply to "
         "read"},
        {"--verify-whole-range with --no-verify",
         [](Options& o) {
             o.command = Command::kProgram;
             o.verifyWholeRange = true;
             o.noVerify = true;
         },
         "--verify-whole-range and --no-verify: program reads back either the whole range or "
         "nothing"},
        {"--fail-fast with one board",
         [](Options& o) {
             o.failFast = true;
             o.ports = {"COM1"};
         },
         "--fail-fast stops the other boards of several at once; it does not apply to one board"},
        {"--fail-fast with two simulated boards",
         [](Options& o) {
             o.failFast = true;
             o.simBoards = 2;
         },
         ""},
        {"no device", [](Options& o) { o.device.clear(); },
         "--device is required for program (see 'knqp devices' for the known devices)"},
        {"devices without a device",
         [](Options& o) {
             o.command = Command::kDevices;
             o.device.clear();
         },
         ""},
        // What erase covers depends on the device: refused once it is known.
        {"erase of the EEPROM",
         [](Options& o) {
             o.command = Command::kErase;
             o.areas = std::vector<Area>{Area::kProgram, Area::kEeprom};
         },
         ""},
        {"blank-check of the configuration",
         [](Options& o) {
             o.command = Command::kBlankCheck;
             o.areas = std::vector<Area>{Area::kConfig};
         },
         "blank-check reads program memory and ID locations only; --areas may name program and "
         "id"},
        {"erase of program memory and ID locations",
         [](Options& o) {
             o.command = Command::kErase;
             o.areas = std::vector<Area>{Area::kId, Area::kProgram};
         },
         ""},
        {"--json for the ports",
         [](Options& o) {
             o.command = Command::kPorts;
             o.json = "out.json";
         },
         ""},
        {"--json-append for the devices",
         [](Options& o) {
             o.command = Command::kDevices;
             o.jsonAppend = "runs.jsonl";
         },
         "--json-append records operations on boards and the ports; it does not apply to "
         "devices"},
        {"read - with --json -",
         [](Options& o) {
             o.command = Command::kRead;
             o.file = "-";
             o.files = {"-"};
             o.json = "-";
         },
         "read - and --json - both want standard output; give one of them a FILE"},
        {"--json into a directory", [](Options& o) { o.json = "/"; },
         "--json: cannot write /: it is a directory"},
        {"--json to standard output", [](Options& o) { o.json = "-"; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options o = Program();
        c.change(o);
        EXPECT_EQ(Validate(o), c.problem);
    }
}

#ifndef _WIN32
// Runs `check` with standard output sent to `path`, whatever it was before.
void WithStandardOutput(const char* path, const std::function<void()>& check) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0) << path;
    dup2(fd, STDOUT_FILENO);
    close(fd);
    check();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// The same standard output by another name: into a file or a pipe one would write over the other;
// the null device loses nothing either way.
TEST(CommandLineValidate, StandardOutputByAnotherName) {
    char file[] = "/tmp/knqp-stdout-XXXXXX";
    const int made = mkstemp(file);
    ASSERT_GE(made, 0);
    close(made);
    const struct {
        const char* out;  // where standard output goes
        const char* read;
        const char* json;
        const char* problem;
    } cases[] = {
        {file, "-", "/dev/stdout",
         "read - and --json /dev/stdout both want standard output; give one of them a FILE"},
        {file, "/dev/stdout", "-",
         "read /dev/stdout and --json - both want standard output; give one of them a FILE"},
        {file, file, "-",
         "read FILE and --json - both want standard output; give one of them a FILE"},
        {"/dev/null", "/dev/null", "-", ""},
        {"/dev/null", "-", "/dev/null", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.out) + ": read " + c.read + " --json " + c.json);
        Options o;
        o.command = Command::kRead;
        o.device = "KV176-32K";
        o.file = c.read;
        o.files = {c.read};
        o.json = c.json;
        std::string problem;
        WithStandardOutput(c.out, [&] { problem = Validate(o); });
        std::string expected = c.problem;
        const std::string::size_type at = expected.find("FILE and");
        if (at != std::string::npos) expected.replace(at, 4, file);
        EXPECT_EQ(problem, expected);
    }
    unlink(file);
}
#endif

}  // namespace
}  // namespace knqp
