/*
 * Turns port records into text for the user and finds the record that a given name means. Strings
 * taken from the system or an adapter go through Printable before they are shown, while
 * FindSerialPort compares them raw, so an escaped name is for display only.
 */
#include "host/cli/serial_ports.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace knqp {
namespace {

// Other programs' names and an adapter's strings are anyone's: a terminal must not take their
// control characters for its commands.
std::string Printable(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        // The unsigned char matters here: bytes from 80h up, as in UTF-8 names, pass unchanged,
        // where a signed char would be negative and escaped. An ESC becomes the four characters
        // \x1b.
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace

// Facts that are empty are left out along with their separators, so a port of which nothing is
// known shows as its path alone.
std::string DescribePort(const SerialPort& port) {
    std::string text = Printable(port.path);
    if (!port.byId.empty()) text += "  (" + Printable(port.byId) + ")";
    std::string facts;
    auto add = [&facts](const std::string& fact) {
        if (fact.empty()) return;
        facts += facts.empty() ? "" : ", ";
        facts += Printable(fact);
    };
    if (!port.driver.empty()) add("driver " + port.driver);
    if (!port.uart.empty()) add("UART " + port.uart);
    if (!port.vendorId.empty()) add("USB " + port.vendorId + ":" + port.productId);
    if (!port.serialNumber.empty()) add("serial number " + port.serialNumber);
    std::string description = port.manufacturer;
    if (!port.product.empty()) description += (description.empty() ? "" : " ") + port.product;
    add(description);
    if (!facts.empty()) text += "\n    " + facts;
    // An empty user list proves the port free only when usersKnown is set; otherwise nothing is
    // said about its use.
    if (port.usersKnown && port.users.empty()) {
        text += "\n    not open in another program";
    } else if (!port.users.empty()) {
        std::string users;
        for (const PortUser& user : port.users) {
            users += users.empty() ? "" : ", ";
            users += (user.program.empty() ? "a process" : Printable(user.program)) + " (pid " +
                     std::to_string(user.pid) + ")";
        }
        text += "\n    in use by " + users;
    }
    return text;
}

// The result points into `ports` and is valid only as long as that vector is unchanged.
const SerialPort* FindSerialPort(const std::vector<SerialPort>& ports, const std::string& path) {
    for (const SerialPort& port : ports) {
        if (port.path == path || (!port.byId.empty() && port.byId == path)) return &port;
    }
    // Exact names are tried on all ports before the file system is asked, so a listed name matches
    // even if its device has gone. With the error code, a path that does not exist counts as no
    // match instead of throwing.
    for (const SerialPort& port : ports) {
        std::error_code error;
        if (std::filesystem::equivalent(port.path, path, error)) return &port;
    }
    return nullptr;
}

std::string PortNames(const std::vector<SerialPort>& ports) {
    if (ports.empty()) return "none";
    std::string names;
    for (const SerialPort& port : ports) {
        names += (names.empty() ? "" : ", ") + Printable(port.path);
    }
    return names;
}

}  // namespace knqp
