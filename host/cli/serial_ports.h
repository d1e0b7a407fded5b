// The serial ports of this machine with what the system knows of each, for `knqp ports` and for
// the hints after a port that did not open or a board that did not answer.
#pragma once

#include <string>
#include <vector>

namespace knqp {

struct PortUser {
    int pid = 0;
    std::string program;
};

struct SerialPort {
    std::string path;     // /dev/ttyUSB0, or COM3 on Windows
    std::string byId;     // its /dev/serial/by-id name, where udev made one
    std::string driver;   // ftdi_sio, cp210x, serial8250, ...
    std::string uart;     // the UART type of a built-in port (16550A, ...)
    std::string vendorId, productId, serialNumber, manufacturer, product;  // USB adapters
    std::vector<PortUser> users;  // other processes that have it open, where we may see them
    // False where the system does not tell who holds a port, or hides some processes from us.
    bool usersKnown = false;
};

// Where the system's tables are; tests point them at a tree of their own.
struct SystemRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
};

// In path order. Built-in ports without a UART behind them are left out.
std::vector<SerialPort> ListSerialPorts(const SystemRoots& roots = SystemRoots());

// One port as `knqp ports` shows it: its path, then what is known of it, indented.
std::string DescribePort(const SerialPort& port);

// The port that `path` names: by its path, its by-id name, or a link to either; null for none.
const SerialPort* FindSerialPort(const std::vector<SerialPort>& ports, const std::string& path);

// "/dev/ttyUSB0, /dev/ttyS0", or "none" when the machine has no serial port.
std::string PortNames(const std::vector<SerialPort>& ports);

}  // namespace knqp
