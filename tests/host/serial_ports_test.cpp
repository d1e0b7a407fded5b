// The port list read from a made-up system tree: a USB adapter with its ids, names and by-id
// link held open by a terminal program, a built-in port with a UART, one without, and the
// terminals that are no ports at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/cli/serial_ports.h"

namespace {

namespace fs = std::filesystem;

// Builds the tree anew for each test and hands its three roots to ListSerialPorts, so the result
// does not depend on the ports of the machine that runs the test. The device nodes under dev are
// not created here: links to them dangle, and the listing has to work from the links' targets.
class SerialPorts : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("ports-" + std::to_string(getpid()));
        // Clears what a run that was cut short may have left under the same process number;
        // creating the links below would fail on existing ones.
        fs::remove_all(root_);
        roots_ = {(root_ / "sys").string(), (root_ / "dev").string(), (root_ / "proc").string()};
        // The ids and names lie in the USB device's folder, two levels above the port's own, so
        // the listing has to climb from the port to find them.
        const fs::path usb = root_ / "sys/devices/pci0000:00/usb1/1-2";
        const fs::path interface = usb / "1-2:1.0/ttyUSB0";
        // Such system files end in a newline, which the values expected by the tests do not have.
        Write(usb / "idVendor", "0403\n");
        Write(usb / "idProduct", "6001\n");
        Write(usb / "serial", "A10KX9\n");
        Write(usb / "manufacturer", "FTDI\n");
        Write(usb / "product", "FT232R USB UART\n");
        fs::create_directories(interface);
        fs::create_directories(root_ / "sys/bus/usb-serial/drivers/ftdi_sio");
        // The driver's name is not stored in a file: it is the last part of the link's target,
        // here ftdi_sio.
        fs::create_symlink(root_ / "sys/bus/usb-serial/drivers/ftdi_sio", interface / "driver");
        Tty("ttyUSB0", interface);
        const fs::path platform = root_ / "sys/devices/platform/serial8250";
        fs::create_directories(platform / "tty");
        fs::create_directories(root_ / "sys/bus/platform/drivers/serial8250");
        fs::create_symlink(root_ / "sys/bus/platform/drivers/serial8250", platform / "driver");
        // Newer kernels put the serial core's "port" device between a port and its driver.
        const fs::path core = platform / "serial8250:0.0";
        fs::create_directories(core);
        fs::create_directories(root_ / "sys/bus/serial-base/drivers/port");
        fs::create_symlink(root_ / "sys/bus/serial-base/drivers/port", core / "driver");
        // The type number tells the UART: the listing is expected to name 4 as 16550A, and to
        // leave out a port of type 0.
        Write(Tty("ttyS0", core) / "type", "4\n");
        Write(Tty("ttyS1", platform) / "type", "0\n");  // no UART behind it
        // Has no device link, unlike the entries made through Tty, and must not be listed.
        fs::create_directories(root_ / "sys/class/tty/tty1");  // a virtual terminal
        fs::create_directories(root_ / "dev/serial/by-id");
        // A relative target, counted from the folder of the link: two levels up from
        // dev/serial/by-id is dev.
        fs::create_symlink("../../ttyUSB0",
                           root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX9-if00-port0");
        fs::create_directories(root_ / "proc/4242/fd");
        Write(root_ / "proc/4242/comm", "minicom\n");
        // Two open descriptors of one process lead to the same port, to check that the process is
        // reported once.
        fs::create_symlink(root_ / "dev/ttyUSB0", root_ / "proc/4242/fd/3");
        fs::create_symlink(root_ / "dev/ttyUSB0", root_ / "proc/4242/fd/4");
        fs::create_directories(root_ / "proc/self");  // not a process number
    }
    void TearDown() override { fs::remove_all(root_); }

    // Makes the parent folders too, so callers can write files in any order.
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // Adds a terminal whose device link leads to its place in the device tree, and returns its
    // folder so that the caller can put a type file there.
    fs::path Tty(const std::string& name, const fs::path& device) {
        const fs::path tty = root_ / "sys/class/tty" / name;
        fs::create_directories(tty);
        fs::create_symlink(device, tty / "device");
        return tty;
    }

    fs::path root_;
    knqp::SystemRoots roots_;
};

// Of the four terminals made, two are ports: ttyS1 has no UART and tty1 no device. The order is
// fixed as well, with ttyS0 ahead of ttyUSB0, since the checks go by index.
TEST_F(SerialPorts, ListsPortsWithWhatTheSystemKnows) {
    const std::vector<knqp::SerialPort> ports = knqp::ListSerialPorts(roots_);
    ASSERT_EQ(ports.size(), 2u) << knqp::PortNames(ports);
    const knqp::SerialPort& builtIn = ports[0];
    const knqp::SerialPort& adapter = ports[1];
    EXPECT_EQ(builtIn.path, (root_ / "dev/ttyS0").string());
    // Not "port", the driver of the serial core's device that lies nearer to this port: the search
    // has to go past it to the folder above.
    EXPECT_EQ(builtIn.driver, "serial8250");
    EXPECT_EQ(builtIn.uart, "16550A");
    EXPECT_TRUE(builtIn.vendorId.empty());
    EXPECT_TRUE(builtIn.users.empty());

    EXPECT_EQ(adapter.path, (root_ / "dev/ttyUSB0").string());
    EXPECT_EQ(adapter.byId,
              (root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX9-if00-port0").string());
    EXPECT_EQ(adapter.driver, "ftdi_sio");
    EXPECT_EQ(adapter.vendorId + ":" + adapter.productId, "0403:6001");
    EXPECT_EQ(adapter.serialNumber, "A10KX9");
    EXPECT_EQ(adapter.manufacturer + " " + adapter.product, "FTDI FT232R USB UART");
    ASSERT_EQ(adapter.users.size(), 1u) << "two descriptors of one process are one user";
    EXPECT_EQ(adapter.users[0].pid, 4242);
    EXPECT_EQ(adapter.users[0].program, "minicom");

    EXPECT_EQ(knqp::DescribePort(adapter),
              adapter.path + "  (" + adapter.byId +
                  ")\n    driver ftdi_sio, USB 0403:6001, serial number A10KX9, FTDI FT232R USB "
                  "UART\n    in use by minicom (pid 4242)");
    // What is not known is left out, here the by-id name and the USB ids, but a port without users
    // still gets a line that says so.
    EXPECT_EQ(knqp::DescribePort(builtIn),
              builtIn.path + "\n    driver serial8250, UART 16550A\n    not open in another program");
    EXPECT_EQ(knqp::PortNames(ports), builtIn.path + ", " + adapter.path);
}

// Names come from other processes and from the adapter's own strings: a terminal must not take
// them for its commands.
TEST(SerialPortText, ControlCharactersAreShownEscaped) {
    knqp::SerialPort port;
    port.path = "/dev/ttyUSB0";
    port.byId = "/dev/serial/by-id/usb-X\x1b[2J";
    port.manufacturer = "Acme\x1b]0;owned\x07";
    port.product = "UART\r\n";
    // Two literals, because a hex escape takes every hex digit that follows: written as one, the 1
    // would become part of the number.
    port.serialNumber = "\x7f" "1";
    port.users = {{77, "cat\x1b[31m"}};
    // Each control character is shown as a backslash, an x and two hex digits, also the line end
    // after the product name, so the line breaks in the text are only those of the layout.
    EXPECT_EQ(knqp::DescribePort(port),
              "/dev/ttyUSB0  (/dev/serial/by-id/usb-X\\x1b[2J)\n"
              "    serial number \\x7f1, Acme\\x1b]0;owned\\x07 UART\\x0d\\x0a\n"
              "    in use by cat\\x1b[31m (pid 77)");
}

TEST_F(SerialPorts, APortIsFoundByItsPathItsByIdNameOrALink) {
    const std::vector<knqp::SerialPort> ports = knqp::ListSerialPorts(roots_);
    const std::string adapter = (root_ / "dev/ttyUSB0").string();
    fs::create_directories(root_ / "dev");
    // Now the device node has to exist, so that the links to it can be followed to a real file.
    // The list was made before and is not changed by it.
    std::ofstream(root_ / "dev/ttyUSB0");
    fs::create_symlink(root_ / "dev/ttyUSB0", root_ / "board");
    for (const std::string& name :
         {adapter, (root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KX9-if00-port0").string(),
          (root_ / "board").string()}) {
        // All three names lead to the entry with the adapter's own path; a name that belongs to no
        // listed port gives null, as the last two checks show.
        const knqp::SerialPort* port = knqp::FindSerialPort(ports, name);
        ASSERT_NE(port, nullptr) << name;
        EXPECT_EQ(port->path, adapter) << name;
        EXPECT_EQ(port->serialNumber, "A10KX9") << name;
    }
    EXPECT_EQ(knqp::FindSerialPort(ports, (root_ / "dev/ttyUSB1").string()), nullptr);
    EXPECT_EQ(knqp::FindSerialPort(ports, "/dev/pts/0"), nullptr);
}

// A missing folder of terminals means no ports, not an error, and the list of names then reads
// "none" so that a message built from it is not left with a gap.
TEST_F(SerialPorts, AMachineWithoutPortsHasNone) {
    fs::remove_all(root_ / "sys/class/tty");
    EXPECT_TRUE(knqp::ListSerialPorts(roots_).empty());
    EXPECT_EQ(knqp::PortNames({}), "none");
}

}  // namespace
