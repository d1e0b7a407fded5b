#include <algorithm>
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

void BootloaderProgrammer::EraseRows(std::int32_t first, std::int32_t last) {
    // Each command erases the row that holds its address; the first one names the range start.
    for (std::int64_t row = first & ~std::int64_t{kEraseStep - 1}; row < std::int64_t{last} + 1;
         row += kEraseStep) {
        SendCommand(protocol::kEraseProgram, 0x40,
                    static_cast<std::int32_t>(std::max<std::int64_t>(row, first)),
                    protocol::kHeaderSize);
        if (errorCode != kNoError) return;
        AwaitAcknowledgement(protocol::kEraseProgram);
        if (errorCode != kNoError) return;
    }
}

bool BootloaderProgrammer::KeepSharedRows(std::int32_t first, std::int32_t last,
                                          std::int32_t eraseLast) {
    // Flash ends with the calibration word, when there is one.
    const std::int64_t top = std::int64_t{deviceInfo.programEnd} + (CalibrationOnTop() ? 1 : 0);
    const std::int64_t headRow = first & ~std::int64_t{kEraseStep - 1};
    const std::int64_t tailEnd = std::min<std::int64_t>(eraseLast | (kEraseStep - 1), top);
    kept_[0].first = static_cast<std::int32_t>(headRow);
    kept_[0].count = static_cast<std::int32_t>(first - headRow);
    kept_[1].first = last + 1;
    kept_[1].count = static_cast<std::int32_t>(std::max<std::int64_t>(tailEnd - last, 0));
    for (KeptRun& run : kept_) {
        if (run.count > 0 && !ReadKeptRun(run)) return false;
    }
    return true;
}

void BootloaderProgrammer::Erase() {
    EraseAreas(true, true, true);
}

bool BootloaderProgrammer::CalibrationOnTop() const {
    // Where program memory ends below configuration memory, the word lies inside it instead.
    return deviceInfo.calibrationAddress != 0 &&
           std::int64_t{deviceInfo.calibrationAddress} == std::int64_t{deviceInfo.programEnd} + 1;
}

std::int32_t BootloaderProgrammer::RangeLast() {
    const std::int32_t end = GetRangeAddress(1);
    return end < deviceInfo.programEnd ? end : deviceInfo.programEnd;
}

void BootloaderProgrammer::EraseAreas(bool programMemory, bool idLocations, bool writeBack) {
    if (!OpenPort()) return;
    ShowLine("Erasing...", 0, 0);
    if (programMemory && deviceInfo.programEnd != 0) {
        // The calibration word right above program memory is a factory value: its row is erased
        // only when it is written anew, and kept as the bytes around the range are otherwise.
        const std::int32_t rangeLast = RangeLast();
        const std::int32_t last = writesCalibration_ ? deviceInfo.programEnd + 1 : rangeLast;
        const std::int32_t start = GetRangeAddress(0);
        // The bootloader lives at the bottom of program memory. A question that could not be
        // asked, or any answer but an explicit Yes, keeps it.
        if (start == 0 && !host.AskYesNo(kBootloaderWarning, kBootloaderCaption)) {
            ShowLine("Operation Aborted.", 0, 0);
            errorCode = kEraseDeclined;
            transport.Close();
            return;
        }
        // A range finer than the erase row keeps the rest of the rows it shares; without those
        // bytes nothing is erased.
        // The calibration word is kept even when it is written: an image that holds it erased
        // gets the board's.
        if (errorCode == kNoError && KeepSharedRows(start, rangeLast, last)) {
            EraseRows(start, last);
        }
        programMemoryErased = errorCode == kNoError;
        if (programMemoryErased && writeBack) WriteKeptRuns();
    }
    if (idLocations && deviceInfo.idEnd != 0 && errorCode == kNoError) {
        EraseRange(deviceInfo.idStart, deviceInfo.idEnd, 1);
    }
    transport.Close();
    ShowLine(errorCode != kNoError ? "Error occurred." : "Erasing complete.", 0, 0);
}
