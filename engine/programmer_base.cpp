#include "engine/programmer_base.h"

ProgrammerBase::ProgrammerBase(Transport& byteTransport, const DeviceFamily& family,
                               const DeviceInfo& info)
    : transport(byteTransport), deviceFamily(family), deviceInfo(info) {}

void ProgrammerBase::EndOperation() {
    SetBusy(0);
}

void ProgrammerBase::ExchangeByte(int value) {
    if (errorCode != kNoError) return;
    if (SendByte(value) != 1) {
        errorCode = kSendFailed;
        return;
    }
    // A failed receive has already set the code.
    ReceiveBytes(1);
}

void ProgrammerBase::Verify() {
    // The bootloader is never identified as a programmer, so the connection step always leaves
    // an error code and the verify ends here; the report then writes nothing.
    ConnectProgrammer();
    WriteReport();
}
