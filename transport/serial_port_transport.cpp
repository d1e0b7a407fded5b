#include "transport/serial_port_transport.h"

SerialPortTransport::SerialPortTransport(ProgrammerState& /*state*/,
                                         const char* /*moduleDirectory*/) {}

SerialPortTransport::~SerialPortTransport() {
    Close();
}
