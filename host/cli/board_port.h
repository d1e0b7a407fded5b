// The line to the board: the plug-in knows ports by number only (COM1..COM4, and COM5 for its
// "USB" choice). A run leaves the number the plug-in keeps chosen, so that the IDE finds its
// choice again; on POSIX a device path is handed to the transport under that number through the
// port map (KNBOOT_COM<N>). One implementation per system (host/posix/, host/win32/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace formats {
struct DeviceRecord;
}

namespace knqp {

class BoardPort {
public:
    virtual ~BoardPort() = default;
    // The COM number to select on the Communications page; 0: leave the page's choice as the
    // plug-in keeps it.
    virtual int PortNumber() const = 0;
    // Called with the number in force once the page is set, before any operation opens it.
    virtual void Bind(int /*chosen*/) {}
    // True when no port was given: the plug-in's own choice serves.
    virtual bool Kept() const { return false; }
    // How a user knows the port: the device path, or what stands for it.
    virtual std::string Describe() const = 0;
    // A line for the hint when nothing answers; empty for the general advice.
    virtual std::string NoAnswerAdvice() const { return {}; }
    // Called once the plug-in has shut down.
    virtual bool Finish(std::string* /*error*/) { return true; }
};

// What the transport said of the port during this run.
struct PortReport {
    std::string openFailure;  // why the last open failed; empty when none failed
    std::string lost;         // why a network port's connection ended; empty when it did not
    bool answered = false;    // the far end sent at least one byte
    // What ended the last operation that failed on the line, as the transport named it
    // (silent, hangup, checksum, mismatch, incomplete; empty: nothing known), and the good
    // answers that operation had before.
    std::string failure;
    std::uint64_t goodAnswers = 0;
    // Over every time the port was open.
    bool counted = false;  // the transport gave the counts below
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    std::uint64_t packets = 0;
    std::uint64_t timeouts = 0;  // reads that ended without a byte
};
// Asks the transport for its report (POSIX: a descriptor named by KNBOOT_PORT_REPORT_FD); call
// before the plug-in is loaded.
void StartPortReport();
PortReport TakePortReport();
// The transport's report as it wrote it, one event a line.
PortReport ParsePortReport(const std::string& text);

// COM<number> as the plug-in numbers it (1..4), described with its mapping if the user set one.
std::unique_ptr<BoardPort> NumberedBoardPort(int number);

// COM<number> (1..5) with the device behind it, e.g. "COM1 (/dev/ttyS0)".
std::string DescribeComPort(int number);

// `port` as given with --port: a device path, or COM1..COM4 with the transport's own map.
std::unique_ptr<BoardPort> OpenNamedPort(const std::string& port);

// The port when neither --port nor --sim is given: the one the plug-in keeps.
std::unique_ptr<BoardPort> KeptBoardPort();

}  // namespace knqp
