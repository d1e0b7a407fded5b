// Ports on Windows: COMn (any n), \\.\COMn and network ports are served under the number the
// plug-in keeps, through its transport's map (KNBOOT_COM<N>), so that the port chosen on the
// Communications page stays as the user made it. Without --port the kept port serves
// (KeptBoardPort).
#include "host/cli/board_port.h"

#include <windows.h>

#include <cctype>
#include <cstdint>

#include "host/ide/host_system.h"

namespace knqp {
namespace {

class MappedPort final : public BoardPort {
public:
    explicit MappedPort(std::string port) : port_(std::move(port)) {}
    int PortNumber() const override { return 0; }
    void Bind(int chosen) override { SetEnvironment("KNBOOT_COM" + std::to_string(chosen), port_); }
    std::string Describe() const override { return port_; }

private:
    std::string port_;
};

HANDLE reportFile = INVALID_HANDLE_VALUE;

}  // namespace

std::unique_ptr<BoardPort> OpenNamedPort(const std::string& port) {
    std::string name = port;
    // COM3 as Windows writes it, whatever case it was typed in.
    if (name.size() > 3 && std::tolower(static_cast<unsigned char>(name[0])) == 'c') {
        for (std::size_t i = 0; i < 3; ++i) {
            name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
        }
    }
    return std::make_unique<MappedPort>(name);
}

void StartPortReport() {
    if (reportFile != INVALID_HANDLE_VALUE) return;
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > sizeof folder || GetTempFileNameA(folder, "knq", 0, path) == 0) {
        return;
    }
    // Gone with the handle, whatever way knqp ends.
    reportFile = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (reportFile == INVALID_HANDLE_VALUE) return;
    SetEnvironment("KNBOOT_PORT_REPORT_HANDLE",
                   std::to_string(reinterpret_cast<std::uintptr_t>(reportFile)));
}

PortReport TakePortReport() {
    if (reportFile == INVALID_HANDLE_VALUE) return {};
    std::string text;
    SetFilePointer(reportFile, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reportFile, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return ParsePortReport(text);
}

}  // namespace knqp
