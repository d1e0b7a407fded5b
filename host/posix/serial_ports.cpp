// Serial ports as Linux describes them: /sys/class/tty for the ports and their drivers, the USB
// device above an adapter for its ids and names, udev's /dev/serial/by-id links, and the open
// descriptors under /proc for who holds a port.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "host/cli/serial_ports.h"

namespace knqp {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

std::string UartName(const std::string& type) {
    static const std::map<std::string, std::string> kNames = {
        {"1", "8250"},  {"2", "16450"},   {"3", "16550"}, {"4", "16550A"},
        {"6", "16650"}, {"7", "16650V2"}, {"8", "16750"}};
    const auto it = kNames.find(type);
    return it == kNames.end() ? "type " + type : it->second;
}

// The driver that serves a port. Newer kernels put the serial core's own "port" and "ctrl"
// devices between a built-in port and the driver of its hardware, which is the one to name.
std::string DriverOf(fs::path dir) {
    for (int depth = 0; depth < 4 && !dir.empty() && dir != dir.root_path(); ++depth) {
        std::error_code error;
        const std::string name = fs::read_symlink(dir / "driver", error).filename().string();
        if (!error && name != "port" && name != "ctrl") return name;
        dir = dir.parent_path();
    }
    return {};
}

// The USB device (the directory with idVendor) above an interface, or an empty path.
fs::path UsbDeviceAbove(fs::path dir) {
    std::error_code error;
    for (int depth = 0; depth < 8 && !dir.empty() && dir != dir.root_path(); ++depth) {
        if (fs::exists(dir / "idVendor", error)) return dir;
        dir = dir.parent_path();
    }
    return {};
}

// Every open descriptor under /proc that leads to one of `paths`, by path.
// `complete` ends false when some process's descriptors could not be read (another user's).
std::map<std::string, std::vector<PortUser>> Users(const std::string& proc,
                                                   const std::vector<std::string>& paths,
                                                   bool& complete) {
    complete = true;
    std::map<std::string, std::vector<PortUser>> users;
    std::error_code error;
    const std::string self = std::to_string(getpid());
    for (const fs::directory_entry& process : fs::directory_iterator(proc, error)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit) || pid == self) continue;
        std::error_code fdError;
        fs::directory_iterator fds(process.path() / "fd", fdError);
        if (fdError == std::errc::permission_denied) complete = false;
        for (const fs::directory_entry& fd : fds) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd.path(), linkError).string();
            if (linkError || std::find(paths.begin(), paths.end(), target) == paths.end()) continue;
            std::vector<PortUser>& list = users[target];
            const int number = std::stoi(pid);
            if (std::none_of(list.begin(), list.end(),
                             [number](const PortUser& user) { return user.pid == number; })) {
                list.push_back({number, FirstLine(process.path() / "comm")});
            }
        }
    }
    return users;
}

}  // namespace

std::vector<SerialPort> ListSerialPorts(const SystemRoots& roots) {
    std::vector<SerialPort> ports;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(roots.sys) / "class" / "tty", error)) {
        const fs::path tty = entry.path();
        const std::string name = tty.filename().string();
        std::error_code linkError;
        const fs::path device = fs::canonical(tty / "device", linkError);
        if (linkError) continue;  // virtual terminals, pseudo-terminals, the console
        SerialPort port;
        port.path = (fs::path(roots.dev) / name).string();
        port.driver = DriverOf(device);
        if (name.rfind("ttyS", 0) == 0) {
            const std::string type = FirstLine(tty / "type");
            if (type.empty() || type == "0") continue;  // a port number without a UART
            port.uart = UartName(type);
        }
        const fs::path usb = UsbDeviceAbove(device);
        if (!usb.empty()) {
            port.vendorId = FirstLine(usb / "idVendor");
            port.productId = FirstLine(usb / "idProduct");
            port.serialNumber = FirstLine(usb / "serial");
            port.manufacturer = FirstLine(usb / "manufacturer");
            port.product = FirstLine(usb / "product");
        }
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPort& a, const SerialPort& b) { return a.path < b.path; });

    std::error_code byIdError;
    for (const fs::directory_entry& link :
         fs::directory_iterator(fs::path(roots.dev) / "serial" / "by-id", byIdError)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(link.path(), linkError);
        if (linkError) continue;
        const std::string name = target.filename().string();
        for (SerialPort& port : ports) {
            if (fs::path(port.path).filename() == name) port.byId = link.path().string();
        }
    }
    std::vector<std::string> paths;
    for (const SerialPort& port : ports) paths.push_back(port.path);
    bool complete = false;
    std::map<std::string, std::vector<PortUser>> users = Users(roots.proc, paths, complete);
    for (SerialPort& port : ports) {
        port.users = users[port.path];
        port.usersKnown = complete;
    }
    return ports;
}

}  // namespace knqp
