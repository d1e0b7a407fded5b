// The programmer's view of the host's memory images, with the guards on program memory.
#include "device/device_info.h"
#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "engine/engine_host.h"

namespace {

// A negative count becomes 0; a plain cast would turn -1 into a request for 4294967295 bytes.
std::uint32_t Count(int count) {
    return count < 0 ? 0 : static_cast<std::uint32_t>(count);
}

}  // namespace

void BootloaderProgrammer::MarkChanged(int area) {
    host.MarkChanged(area);
}

bool BootloaderProgrammer::ReadProgramImage(std::int32_t address, std::uint8_t* buffer, int count) {
    // There is no exception for the calibration word, unlike in WriteProgramImage: with programEnd
    // 0x7FF a read at 0x800 is refused and the buffer stays untouched.
    if (Unsigned(address) > Unsigned(deviceInfo.programEnd)) return false;
    return host.ReadImage(kProgramMemory, Unsigned(address), Count(count), buffer);
}

bool BootloaderProgrammer::ReadEepromImage(std::int32_t address, std::uint8_t* buffer, int count) {
    // The image address is relative to eepromOffset: with an offset of 0x2100, address 0x2105
    // reads image address 5.
    return host.ReadImage(kEepromMemory, Unsigned(address) - Unsigned(deviceInfo.eepromOffset),
                          Count(count), buffer);
}

bool BootloaderProgrammer::ReadIdImage(std::int32_t address, std::uint8_t* buffer, int count) {
    return host.ReadImage(kIdMemory, Unsigned(address), Count(count), buffer);
}

bool BootloaderProgrammer::ReadConfigImage(std::int32_t address, std::uint8_t* buffer, int count) {
    return host.ReadImage(kConfigMemory, Unsigned(address), Count(count), buffer);
}

void BootloaderProgrammer::WriteProgramImage(std::int32_t address, const std::uint8_t* buffer,
                                             int count) {
    if (capture_ != nullptr) {
        // Bytes kept while their row is erased never reach the image.
        for (int i = 0; i < count; ++i) {
            const std::int64_t at = std::int64_t{address} + i - capture_->first;
            if (at >= 0 && at < capture_->count) capture_->bytes[at] = buffer[i];
        }
        return;
    }
    // Above the program range only the calibration word, and only when it was chosen.
    const std::uint32_t end = Unsigned(deviceInfo.programEnd);
    if (Unsigned(address) > end &&
        (state.calibrationSelected == 0 || Unsigned(address) != end + 1)) {
        return;
    }
    host.WriteImage(kProgramMemory, Unsigned(address), Count(count), buffer);
}

void BootloaderProgrammer::WriteEepromImage(std::int32_t address, const std::uint8_t* buffer,
                                            int count) {
    // The same shift as in ReadEepromImage, so both directions use one image position for a given
    // device address.
    host.WriteImage(kEepromMemory, Unsigned(address) - Unsigned(deviceInfo.eepromOffset),
                    Count(count), buffer);
}

void BootloaderProgrammer::WriteIdImage(std::int32_t address, const std::uint8_t* buffer,
                                        int count) {
    host.WriteImage(kIdMemory, Unsigned(address), Count(count), buffer);
}

void BootloaderProgrammer::WriteConfigImage(std::int32_t address, const std::uint8_t* buffer,
                                            int count) {
    host.WriteImage(kConfigMemory, Unsigned(address), Count(count), buffer);
}
