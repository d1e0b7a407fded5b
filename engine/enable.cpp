#include <cstdio>

#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "transport/transport.h"

void BootloaderProgrammer::Enable() {
    if (!OpenPort()) return;
    packetBuffer[0] = protocol::kReadVersion;
    packetBuffer[1] = 2;
    SendPacket(2);
    // Any answer packet enables, whatever its checksum or length.
    if (errorCode == kNoError) ReceivePacket(10);
    if (errorCode == kNoError) {
        state.enabled = 1;
        char text[64];
        std::snprintf(text, sizeof text, "Vantrel Quick Programmer Version %X.%X.%X",
                      static_cast<unsigned>(response[2]), static_cast<unsigned>(response[3]),
                      static_cast<unsigned>(response[4]));
        ShowMessage(text, 0);
    } else {
        ShowMessage("No Firmware is available.", errorCode);
    }
    transport.Close();
}

void BootloaderProgrammer::Disable() {
    state.enabled = 0;
    transport.Close();
}
