#include <cstdio>

#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "transport/transport.h"

namespace {
constexpr int kVersionAnswerSize = 6;  // command, count, three version bytes, checksum
}  // namespace

void BootloaderProgrammer::Enable() {
    if (!OpenPort()) return;
    packetBuffer[0] = protocol::kReadVersion;
    packetBuffer[1] = 2;
    SendPacket(2);
    if (errorCode == kNoError) {
        // The version is bytes 2 to 4 of the answer, which may be longer. One with a wrong
        // checksum, too short to hold them, or not starting with the version command was
        // damaged on the line or answers something else: it would show a version the target
        // never sent.
        // An answer too long to take is skipped to its end within the same deadline.
        const bool own = BeginAnswer(10);
        const int received = ReceiveAnswer(kLongestAnswer, 10);
        if (received == -3) SkipRestOfPacket();
        if (own) ClearAnswerDeadline();
        if (errorCode == kNoError &&
            (received < kVersionAnswerSize || response[0] != protocol::kReadVersion)) {
            FailReceive(WrongAnswer(received));
        }
    }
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
