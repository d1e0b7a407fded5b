#include "transport/serial_port_transport.h"

SerialPortTransport::SerialPortTransport(ProgrammerState& /*state*/,
                                         const char* /*moduleDirectory*/) {}

SerialPortTransport::~SerialPortTransport() {
    Close();
}

// The single-byte operations are one-byte blocks, so both backends keep one path to the line.
int SerialPortTransport::WriteByte(int value) {
    const std::uint8_t byte = static_cast<std::uint8_t>(value & 0xFF);
    return WriteBlock(&byte, 1) == 1 ? 1 : 0;
}

int SerialPortTransport::ReadByte(std::uint8_t* destination) {
    return ReadAvailable(destination, 1);
}

int SerialPortTransport::ReadAvailable(std::uint8_t* destination, int capacity) {
    return ReadAvailableWithin(destination, capacity, readTimeout);
}

void SerialPortTransport::TraceNote(const char* text) {
    trace_.Event(LineTrace::Direction::kRx, text);
}
