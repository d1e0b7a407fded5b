#include <cstdint>

#include "device/device_info.h"
#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "engine/engine_host.h"
#include "transport/transport.h"

namespace {

constexpr char kBootloaderWarning[] =
    "The Start address to Program/Erase the device is specified as '0',\n"
    "it will erase the bootloader program running on the device.\n"
    " Once this is done, you have to re-program the device to make\n"
    " the bootloader to work. Do you still want to continue?";
constexpr char kBootloaderCaption[] = "Vantrel Bootloader";
constexpr int kEraseStep = 64;

}  // namespace

void BootloaderProgrammer::EraseRange(std::int32_t first, std::int32_t last, std::uint8_t count) {
    // 64-bit so that a range ending at the top of the address space cannot wrap.
    for (std::int64_t a = first; a < std::int64_t{last} + 1; a += kEraseStep) {
        SendCommand(protocol::kEraseProgram, count, static_cast<std::int32_t>(a),
                    protocol::kHeaderSize);
        if (errorCode != kNoError) return;
        AwaitAcknowledgement(protocol::kEraseProgram);
        if (errorCode != kNoError) return;
    }
}

void BootloaderProgrammer::Erase() {
    EraseAreas(true, true);
}

std::int32_t BootloaderProgrammer::RangeLast() {
    const std::int32_t end = GetRangeAddress(1);
    return end < deviceInfo.programEnd ? end : deviceInfo.programEnd;
}

void BootloaderProgrammer::EraseAreas(bool programMemory, bool idLocations) {
    if (!OpenPort()) return;
    ShowLine("Erasing...", 0, 0);
    if (programMemory && deviceInfo.programEnd != 0) {
        std::int32_t last = RangeLast();
        // The calibration word sits right above program memory: it goes only with a range that
        // runs to the end.
        if (deviceInfo.calibrationAddress != 0 && last == deviceInfo.programEnd) ++last;
        const std::int32_t start = GetRangeAddress(0);
        // The bootloader lives at the bottom of program memory. A question that could not be
        // asked, or any answer but an explicit Yes, keeps it.
        if (start == 0 && !host.AskYesNo(kBootloaderWarning, kBootloaderCaption)) {
            ShowLine("Operation Aborted.", 0, 0);
            errorCode = kEraseDeclined;
            transport.Close();
            return;
        }
        if (errorCode == kNoError) EraseRange(start, last, 0x40);
        programMemoryErased = errorCode == kNoError;
    }
    if (idLocations && deviceInfo.idEnd != 0 && errorCode == kNoError) {
        EraseRange(deviceInfo.idStart, deviceInfo.idEnd, 1);
    }
    transport.Close();
    ShowLine(errorCode != kNoError ? "Error occurred." : "Erasing complete.", 0, 0);
}
