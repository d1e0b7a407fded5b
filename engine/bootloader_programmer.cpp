/*
 * Ties the programmer to its host, mirroring the busy state there, and opens the port; on false,
 * Enable and EraseAreas return before sending anything.
 */
#include "engine/bootloader_programmer.h"

#include "device/programmer_state.h"
#include "engine/bootloader_protocol.h"
#include "engine/engine_host.h"
#include "transport/transport.h"

BootloaderProgrammer::BootloaderProgrammer(Transport& byteTransport, const DeviceFamily& family,
                                           ProgrammerState& programmerState, EngineHost& engineHost)
    : ExtendedProgrammer(byteTransport, family, programmerState), host(engineHost) {}

void BootloaderProgrammer::SetBusy(int value) {
    ExtendedProgrammer::SetBusy(value);
    host.SetOperationRunning(value);
}

bool BootloaderProgrammer::OpenPort() {
    DiscardInput();
    // The transport's port number is the index plus one, so index 0 opens port 1; only a negative
    // result is failure.
    if (transport.Open(state.comPortIndex + 1) >= 0) return true;
    errorCode = kPortOpenFailed;
    ReportError("Unable to open Com Port.", kPortOpenFailed);
    SetEnabled(0);
    return false;
}
