// Serial ports as Windows lists them: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM name
// every COM port a driver has made, with the driver's device as the value's name; the devices
// of the Ports class add the system's name for each, its maker and, for a USB adapter, the
// vendor and product ids and the serial number from its instance id.
#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "host/cli/serial_ports.h"

namespace knqp {
namespace {

// {4D36E978-E325-11CE-BFC1-08002BE10318}, the Ports (COM & LPT) class.
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::string Property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    char text[512];
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(devices, &device, property, &type,
                                           reinterpret_cast<BYTE*>(text), sizeof text - 1,
                                           nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return {};
    }
    text[sizeof text - 1] = '\0';
    return text;
}

// The four hex digits after `key` (VID_, PID_) in an instance or hardware id.
std::string IdAfter(const std::string& id, const char* key) {
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t at = upper.find(key);
    if (at == std::string::npos || at + 4 + 4 > upper.size()) return {};
    std::string digits = id.substr(at + 4, 4);
    for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c); })
               ? digits
               : std::string();
}

// USB\VID_0403&PID_6001\A50285BI: the last part is the adapter's serial number, unless Windows
// made one up for an adapter without (it holds '&' then).
std::string SerialFrom(const std::string& instance) {
    if (instance.compare(0, 4, "USB\\") != 0) {
        // FTDIBUS\VID_0403+PID_6001+A50285BIA\0000
        const std::size_t pid = instance.find("PID_");
        const std::size_t plus = pid == std::string::npos ? pid : instance.find('+', pid);
        if (plus == std::string::npos) return {};
        return instance.substr(plus + 1, instance.find('\\', plus) - plus - 1);
    }
    const std::size_t last = instance.rfind('\\');
    std::string serial = instance.substr(last + 1);
    return serial.find('&') == std::string::npos ? serial : std::string();
}

void AddDeviceFacts(std::vector<SerialPort>& ports) {
    HDEVINFO devices = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        std::string name;
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            char text[64];
            DWORD size = sizeof text - 1, type = 0;
            if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(text),
                                 &size) == ERROR_SUCCESS &&
                type == REG_SZ) {
                text[size] = '\0';
                name = text;
            }
            RegCloseKey(key);
        }
        // Printer ports share the class.
        if (name.compare(0, 3, "COM") != 0) continue;
        auto port = std::find_if(ports.begin(), ports.end(),
                                 [&](const SerialPort& p) { return p.path == name; });
        if (port == ports.end()) {
            ports.push_back(SerialPort{});
            port = ports.end() - 1;
            port->path = name;
        }
        port->product = Property(devices, device, SPDRP_FRIENDLYNAME);
        port->manufacturer = Property(devices, device, SPDRP_MFG);
        const std::string service = Property(devices, device, SPDRP_SERVICE);
        if (!service.empty()) port->driver = service;
        char instance[512] = "";
        if (SetupDiGetDeviceInstanceIdA(devices, &device, instance, sizeof instance, nullptr)) {
            port->vendorId = IdAfter(instance, "VID_");
            port->productId = IdAfter(instance, "PID_");
            if (!port->vendorId.empty()) port->serialNumber = SerialFrom(instance);
        }
    }
    SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

std::vector<SerialPort> ListSerialPorts(const SystemRoots&) {
    std::vector<SerialPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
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
    }
    AddDeviceFacts(ports);
    // COM2 before COM10.
    std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) {
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
    });
    return ports;
}

}  // namespace knqp
