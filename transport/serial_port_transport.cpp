#include "transport/serial_port_transport.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "transport/network_port.h"
#include "transport/port_report.h"
#include "transport/reset_sequence.h"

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

void SerialPortTransport::ResetCounts() {
    received_ = 0;
    sent_ = 0;
    writes_ = 0;
    timeouts_ = 0;
}

void SerialPortTransport::ReportClosed() {
    // The engine writes each packet whole, so the writes count its packets.
    ReportPortEvent("closed\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\n", received_,
                    sent_, writes_, timeouts_);
}

int SerialPortTransport::OpenNetwork(const char* port, const char* address, std::int32_t baud) {
    std::vector<ResetStep> steps;
    std::string reason;
    const bool reset = TakeRequestedReset(&steps, &reason);
    auto network = std::make_unique<NetworkPort>();
    const bool opened = reason.empty() &&
                        network->Open(address, baud, readTimeout, reset ? &steps : nullptr, &reason);
    if (!opened) {
        trace_.OpenFailed(port, reason.c_str());
        ReportPortEvent("open-failed\t%s\n", reason.c_str());
        return -1;
    }
    network_ = std::move(network);
    portHandle = network_->Handle();
    ResetCounts();
    trace_.Opened(port, baud);
    ReportPortEvent("opened\n");
    return static_cast<int>(portHandle & 0x7FFFFFFF);
}

void SerialPortTransport::CloseNetwork() {
    network_->Close();
    network_.reset();
    portHandle = kNoPort;
    trace_.Closed();
    ReportClosed();
}

int SerialPortTransport::WriteNetwork(const std::uint8_t* bytes, int count) {
    const int done = network_->Write(bytes, count);
    sent_ += static_cast<std::uint64_t>(done);
    if (done > 0) ++writes_;
    trace_.Bytes(LineTrace::Direction::kTx, bytes, static_cast<std::size_t>(done));
    if (done < count) {
        trace_.Event(LineTrace::Direction::kTx, network_->Failure().c_str());
        if (network_->Failure() != "stopped") {
            ReportPortEvent("lost\t%s\n", network_->Failure().c_str());
        }
    }
    return done;
}

int SerialPortTransport::ReadNetwork(std::uint8_t* destination, int capacity,
                                     std::uint32_t waitMs) {
    const int got = network_->Read(destination, capacity, std::min(waitMs, readTimeout));
    if (got > 0) {
        received_ += static_cast<std::uint64_t>(got);
        trace_.Bytes(LineTrace::Direction::kRx, destination, static_cast<std::size_t>(got));
    } else if (got == 0) {
        ++timeouts_;
        trace_.Event(LineTrace::Direction::kRx, "timeout");
    } else {
        trace_.Event(LineTrace::Direction::kRx, network_->Failure().c_str());
        if (network_->Failure() != "stopped") {
            ReportPortEvent("lost\t%s\n", network_->Failure().c_str());
        }
    }
    return got;
}

void SerialPortTransport::NoteFailureInTrace(const char* kind, std::uint64_t goodAnswers) {
    char text[96];
    std::snprintf(text, sizeof text, "receive failed (%s) after %llu good answers", kind,
                  static_cast<unsigned long long>(goodAnswers));
    trace_.Event(LineTrace::Direction::kRx, text);
}

void SerialPortTransport::ReportFailure(const char* kind, std::uint64_t goodAnswers) {
    NoteFailureInTrace(kind, goodAnswers);
    ReportPortEvent("failure\t%s\t%" PRIu64 "\n", kind, goodAnswers);
}
