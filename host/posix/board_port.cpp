#include "host/cli/board_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace knqp {
namespace {

// A device path served under the number the plug-in keeps, so that the page's choice, and the
// file the plug-in keeps it in, stay as the IDE left them.
class PathPort final : public BoardPort {
public:
    PathPort(std::string path, std::string description)
        : path_(std::move(path)), description_(std::move(description)) {}
    int PortNumber() const override { return 0; }
    void Bind(int chosen) override {
        setenv(("KNBOOT_COM" + std::to_string(chosen)).c_str(), path_.c_str(), 1);
    }
    std::string Describe() const override { return description_; }

private:
    std::string path_;
    std::string description_;
};

// The device behind COM<number> in the transport's map, read before any Bind changes it.
std::string DeviceOf(int number) {
    std::string described = DescribeComPort(number);
    auto open = described.find(" (");
    return described.substr(open + 2, described.find_first_of(",)", open) - open - 2);
}

}  // namespace

std::unique_ptr<BoardPort> OpenNamedPort(const std::string& port) {
    if (port.size() == 4 && std::tolower(static_cast<unsigned char>(port[0])) == 'c' &&
        std::tolower(static_cast<unsigned char>(port[1])) == 'o' &&
        std::tolower(static_cast<unsigned char>(port[2])) == 'm' && port[3] >= '1' &&
        port[3] <= '4') {
        int number = port[3] - '0';
        return std::make_unique<PathPort>(DeviceOf(number), DescribeComPort(number));
    }
    return std::make_unique<PathPort>(port, port);
}

namespace {
int reportFd = -1;
}  // namespace

void StartPortReport() {
    if (reportFd >= 0) return;
    // Nameless, so that nothing else can open or replace it.
    reportFd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (reportFd < 0) {
        char name[] = "/tmp/knqp-port-XXXXXX";
        reportFd = mkostemp(name, O_CLOEXEC);
        if (reportFd >= 0) unlink(name);
    }
    if (reportFd >= 0) setenv("KNBOOT_PORT_REPORT_FD", std::to_string(reportFd).c_str(), 1);
}

PortReport TakePortReport() {
    if (reportFd < 0) return {};
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t got = pread(reportFd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return ParsePortReport(text);
}

}  // namespace knqp
