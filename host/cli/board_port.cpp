/*
 * Puts ports into words and reads back what the transport said of them. The two BoardPort classes
 * answer the Communications page: a fixed COM number, or 0 to leave its choice alone. Descriptions
 * read KNBOOT_COM<N> when they are asked for, so a map set in the environment earlier in the run
 * shows in them. ParsePortReport folds the transport's tab-separated events into one PortReport.
 */
#include "host/cli/board_port.h"

#include <cstdlib>
#include <sstream>

#include "host/cli/cli_system.h"

namespace knqp {
namespace {

class NumberedPort final : public BoardPort {
public:
    explicit NumberedPort(int number) : number_(number) {}
    int PortNumber() const override { return number_; }
    std::string Describe() const override {
        std::string name = "COM" + std::to_string(number_);
        // The plug-in's transport takes another port for COM<N> from KNBOOT_COM<N>.
        const char* mapped = std::getenv(("KNBOOT_" + name).c_str());
        if (mapped) return name + " (" + mapped + ")";
        // The transport's own choice without a map.
        const char* own = number_ <= 4 ? UnmappedComDevice(number_) : nullptr;
        // Numbers above 4 get no device of the transport's own here, only a mapped one.
        return own ? name + " (" + own + ")" : name;
    }

private:
    int number_;
};

class KeptPort final : public BoardPort {
public:
    int PortNumber() const override { return 0; }
    bool Kept() const override { return true; }
    std::string Describe() const override { return "the port the plug-in keeps"; }
};

}  // namespace

std::unique_ptr<BoardPort> NumberedBoardPort(int number) {
    return std::make_unique<NumberedPort>(number);
}

std::unique_ptr<BoardPort> KeptBoardPort() {
    return std::make_unique<KeptPort>();
}

std::string DescribeComPort(int number) {
    std::string name = "COM" + std::to_string(number);
    std::string usb = number == 5 ? ", the plug-in's USB choice" : "";
    const char* mapped = std::getenv(("KNBOOT_" + name).c_str());
    // The transport's own map when the environment gives none.
    const char* own = UnmappedComDevice(number);
    // A variable that is set but empty counts as no map, so the transport's own device takes its
    // place.
    if ((!mapped || !*mapped) && own) mapped = own;
    if (!mapped && number == 5) return name + " (the plug-in's USB choice)";
    // For COM5 mapped to /dev/ttyUSB0 this gives "COM5 (/dev/ttyUSB0, the plug-in's USB choice)".
    return mapped && *mapped ? name + " (" + mapped + usb + ")" : name;
}

// Lines of an unknown kind are skipped. A later open-failed, lost or failure line replaces the
// earlier one, while the counts of the closed lines add up.
PortReport ParsePortReport(const std::string& text) {
    PortReport report;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("open-failed\t", 0) == 0) report.openFailure = line.substr(12);
        if (line.rfind("lost\t", 0) == 0) report.lost = line.substr(5);
        if (line.rfind("failure\t", 0) == 0) {
            // KIND GOOD-ANSWERS
            std::istringstream fields(line.substr(8));
            fields >> report.failure >> report.goodAnswers;
        }
        if (line.rfind("closed\t", 0) != 0) continue;
        // RECEIVED SENT WRITES TIMEOUTS
        std::istringstream fields(line.substr(7));
        std::uint64_t received = 0, sent = 0, writes = 0, timeouts = 0;
        fields >> received;
        if (received > 0) report.answered = true;
        report.received += received;
        // The three counts are added only when all of them can be read. A line with "closed", a
        // tab and "120" still adds 120 to received but leaves counted as it was.
        if (fields >> sent >> writes >> timeouts) {
            report.counted = true;
            report.sent += sent;
            report.packets += writes;
            report.timeouts += timeouts;
        }
    }
    return report;
}

}  // namespace knqp
