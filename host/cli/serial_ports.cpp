/*
 * Formats port records as text and asks the system nothing. DescribePort drops an empty field
 * together with its label, and PortNames joins the paths on one line.
 */
#include "host/cli/serial_ports.h"

namespace knqp {

std::string DescribePort(const SerialPort& port) {
    std::string text = port.path;
    if (!port.byId.empty()) text += "  (" + port.byId + ")";
    std::string facts;
    // Puts the comma before each fact but the first and ignores an empty one, so the description
    // below can be added without a test.
    auto add = [&facts](const std::string& fact) {
        if (fact.empty()) return;
        facts += facts.empty() ? "" : ", ";
        facts += fact;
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
    // said. Users that were found are listed either way.
    if (port.usersKnown && port.users.empty()) {
        text += "\n    not open in another program";
    } else if (!port.users.empty()) {
        std::string users;
        for (const PortUser& user : port.users) {
            users += users.empty() ? "" : ", ";
            // A user without a program name shows as "a process (pid 812)".
            users += (user.program.empty() ? "a process" : user.program) + " (pid " +
                     std::to_string(user.pid) + ")";
        }
        text += "\n    in use by " + users;
    }
    return text;
}

std::string PortNames(const std::vector<SerialPort>& ports) {
    if (ports.empty()) return "none";
    std::string names;
    for (const SerialPort& port : ports) names += (names.empty() ? "" : ", ") + port.path;
    return names;
}

}  // namespace knqp
