// Serial ports as Windows lists them: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM name
// every COM port a driver has made, with the driver's device as the value's name.
#include <windows.h>

#include <algorithm>

#include "host/cli/serial_ports.h"

namespace knqp {

std::vector<SerialPort> ListSerialPorts(const SystemRoots&) {
    std::vector<SerialPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE value[256];
        DWORD nameLength = sizeof name;
        DWORD valueLength = sizeof value - 1;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(key, index, name, &nameLength, nullptr, &type, value, &valueLength);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        value[valueLength] = 0;
        SerialPort port;
        port.path = reinterpret_cast<const char*>(value);
        port.driver = name;  // e.g. \Device\Serial0, \Device\VCP0
        ports.push_back(std::move(port));
    }
    RegCloseKey(key);
    // COM2 before COM10.
    std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) {
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
    });
    return ports;
}

}  // namespace knqp
