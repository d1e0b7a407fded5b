#include <algorithm>
#include <cstdio>

#include "device/device_family.h"
#include "device/device_info.h"
#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "engine/engine_host.h"
#include "transport/transport.h"

namespace {

constexpr int kWriteBlock = 8;
// 13 bytes: five of header and eight of data.
constexpr std::uint32_t kWritePacketLength = protocol::kHeaderSize + kWriteBlock;

bool IsBlank(const std::uint8_t* block) {
    for (int i = 0; i < kWriteBlock; ++i) {
        if (block[i] != 0xFF) return false;
    }
    return true;
}

}  // namespace

void BootloaderProgrammer::Program() {
    ShowMessage("Programming...", 0);
    const bool programMemory = deviceInfo.programEnd != 0 && IsAreaSelected(kProgramArea) != 0;
    const bool idLocations = deviceFamily.HasIdMemory() != 0 && IsAreaSelected(kIdArea) != 0;
    writesCalibration_ = programMemory && CalibrationOnTop() &&
                         IsAreaSelected(kCalibrationArea) != 0 &&
                         RangeLast() == deviceInfo.programEnd;
    // Only what is written back is erased: an area left out keeps what the target holds.
    EraseAreas(programMemory, idLocations, false);
    // The erase has said why it stopped.
    if (errorCode != kNoError) return;
    if (!OpenPort()) return;
    if (errorCode == kNoError && deviceFamily.HasEeprom() != 0 &&
        IsAreaSelected(kEepromArea) != 0) {
        WriteEeprom();
    }
    if (errorCode == kNoError && programMemory) WriteProgramMemory();
    if (errorCode == kNoError && idLocations) WriteIdMemory();
    if (errorCode == kNoError && deviceInfo.configEnd != 0 && IsAreaSelected(kConfigArea) != 0) {
        WriteConfigMemory();
    }
    if (errorCode != kNoError) {
        ShowLine("Programming failed", 0, 0);
    } else {
        ShowLine("Programming Succeeded", 0, 0);
        // Closing packet: a version query with count 0, not answered.
        packetBuffer[0] = protocol::kReadVersion;
        packetBuffer[1] = 0;
        SendPacket(2);
        WriteReport();
    }
    transport.Close();
}

void BootloaderProgrammer::WriteEeprom() {
    ShowLine("EEPROM ", 0, 0);
    if (errorCode != kNoError) return;
    // The 64-bit counter can pass an end address of 0x7FFFFFFF, where a 32-bit one would overflow
    // and the loop could not end properly.
    for (std::int64_t a = deviceInfo.eepromStart; a < std::int64_t{deviceInfo.eepromEnd} + 1;
         a += kWriteBlock) {
        const auto address = static_cast<std::int32_t>(a);
        // The family's address rule applies to each byte, as when reading back: applied to the
        // block address it would shift the block by one and leave bytes unwritten.
        for (int j = 0; j < kWriteBlock; ++j) {
            std::int32_t imageAddress = address + j;
            deviceFamily.AdjustWriteAddress(kEepromArea, imageAddress, 1);
            // Byte j of the block lands at packet byte 5 + j; SendCommand fills bytes 0 to 4 in
            // front of it afterwards.
            if (!ReadEepromImage(imageAddress, packetBuffer + protocol::kHeaderSize + j, 1)) {
                errorCode = kImageReadFailed;
                return;
            }
        }
        // Only the low 16 bits of the address are sent: 0xF00010 goes out as 0x0010.
        SendCommand(protocol::kWriteEeprom, kWriteBlock, address & 0xFFFF, kWritePacketLength);
        if (errorCode != kNoError) return;
        AwaitAcknowledgement(protocol::kWriteEeprom);
        if (errorCode != kNoError) return;
    }
}

void BootloaderProgrammer::WriteProgramMemory() {
    const std::int32_t first = GetRangeAddress(0);
    const std::int32_t last = RangeLast();
    char heading[64];
    std::snprintf(heading, sizeof heading, "Program Memory (0x%X - 0x%X)", Unsigned(first),
                  Unsigned(last));
    ShowLine(heading, 0, 0);
    if (errorCode != kNoError) return;
    // The range, the calibration word when it is written, and the bytes kept around them.
    std::int64_t from = first;
    std::int64_t to = writesCalibration_ ? std::int64_t{deviceInfo.programEnd} + 1 : last;
    for (const KeptRun& run : kept_) {
        if (run.count == 0) continue;
        from = std::min<std::int64_t>(from, run.first);
        to = std::max<std::int64_t>(to, std::int64_t{run.first} + run.count - 1);
    }
    WriteProgramBlocks(GridBlock(from), GridBlock(to), true);
}

std::int32_t BootloaderProgrammer::GridBlock(std::int64_t address) {
    // Blocks go out at the range start and every 8 addresses from it, as they are read back.
    const std::int64_t first = GetRangeAddress(0);
    std::int64_t offset = address - first;
    offset -= ((offset % kWriteBlock) + kWriteBlock) % kWriteBlock;
    return static_cast<std::int32_t>(std::max<std::int64_t>(first + offset, 0));
}

void BootloaderProgrammer::WriteKeptRuns() {
    for (const KeptRun& run : kept_) {
        if (run.count == 0) continue;
        WriteProgramBlocks(GridBlock(run.first), GridBlock(std::int64_t{run.first} + run.count - 1),
                           false);
        if (errorCode != kNoError) return;
    }
}

bool BootloaderProgrammer::FillProgramBlock(std::int32_t block, bool fromImage,
                                            std::uint8_t* bytes) {
    const std::int64_t first = GetRangeAddress(0);
    const std::int64_t last = RangeLast();
    // The common case: a block wholly inside the range, from the image in one read.
    if (fromImage && block >= first && std::int64_t{block} + kWriteBlock - 1 <= last) {
        return ReadProgramImage(block, bytes, kWriteBlock);
    }
    const std::int64_t calibration = std::int64_t{deviceInfo.programEnd} + 1;
    for (int j = 0; j < kWriteBlock; ++j) {
        const std::int64_t a = std::int64_t{block} + j;
        bytes[j] = 0xFF;  // erased: outside what this operation erased, writing it changes nothing
        if (fromImage && a >= first && a <= last) {
            if (!ReadProgramImage(static_cast<std::int32_t>(a), bytes + j, 1)) return false;
            continue;
        }
        if (fromImage && writesCalibration_ && a == calibration) {
            // Above program memory, where the image accessor guards; the word's own place. An
            // erased value there is no calibration: the board's kept one goes back.
            if (!host.ReadImage(kProgramMemory, static_cast<std::uint32_t>(a), 1, bytes + j)) {
                return false;
            }
            if (bytes[j] != 0xFF) continue;
        }
        for (const KeptRun& run : kept_) {
            if (a >= run.first && a < std::int64_t{run.first} + run.count) {
                bytes[j] = run.bytes[a - run.first];
            }
        }
    }
    return true;
}

void BootloaderProgrammer::WriteProgramBlocks(std::int64_t from, std::int64_t to,
                                              bool fromImage) {
    for (std::int64_t a = from; a <= to; a += kWriteBlock) {
        auto address = static_cast<std::int32_t>(a);
        deviceFamily.AdjustWriteAddress(kProgramArea, address, 1);
        a = address;
        if (!FillProgramBlock(address, fromImage, packetBuffer + protocol::kHeaderSize)) {
            errorCode = kImageReadFailed;
            return;
        }
        deviceFamily.SwapProgramWord(packetBuffer + protocol::kHeaderSize);
        // Flash that this operation erased already holds 0xFF; a write of 0xFF changes nothing.
        if (programMemoryErased && IsBlank(packetBuffer + protocol::kHeaderSize)) continue;
        SendCommand(protocol::kWriteProgram, 1, address, kWritePacketLength);
        if (errorCode != kNoError) return;
        AwaitAcknowledgement(protocol::kWriteProgram);
        if (errorCode != kNoError) return;
    }
}

void BootloaderProgrammer::WriteIdMemory() {
    ShowLine("User ID Memory ", 0, 0);
    if (errorCode != kNoError) return;
    for (std::int64_t a = deviceInfo.idStart; a < std::int64_t{deviceInfo.idEnd} + 1;
         a += kWriteBlock) {
        auto address = static_cast<std::int32_t>(a);
        deviceFamily.AdjustWriteAddress(kIdArea, address, kWriteBlock);
        // As in program memory, the next block is counted from the adjusted address.
        a = address;
        if (!ReadIdImage(address, packetBuffer + protocol::kHeaderSize, kWriteBlock)) {
            errorCode = kImageReadFailed;
            return;
        }
        // ID locations are written with the program memory command. Blocks of 0xFF are sent too,
        // since there is no blank test here.
        SendCommand(protocol::kWriteProgram, kWriteBlock, address, kWritePacketLength);
        if (errorCode != kNoError) return;
        AwaitAcknowledgement(protocol::kWriteProgram);
        if (errorCode != kNoError) return;
    }
}

void BootloaderProgrammer::WriteConfigMemory() {
    ShowLine("Config Memory ", 0, 0);
    if (errorCode != kNoError) return;
    // One byte to a packet, each acknowledged before the next, so a failure leaves the later
    // configuration bytes unsent.
    for (std::int64_t a = deviceInfo.configStart; a < std::int64_t{deviceInfo.configEnd} + 1; ++a) {
        const auto address = static_cast<std::int32_t>(a);
        // Only the image read uses the adjusted address; the packet carries the loop's.
        std::int32_t imageAddress = address;
        deviceFamily.AdjustWriteAddress(kConfigArea, imageAddress, 1);
        if (!ReadConfigImage(imageAddress, packetBuffer + protocol::kHeaderSize, 1)) {
            errorCode = kImageReadFailed;
            return;
        }
        SendCommand(protocol::kWriteConfig, 1, address, protocol::kHeaderSize + 1);
        if (errorCode != kNoError) return;
        AwaitAcknowledgement(protocol::kWriteConfig);
        if (errorCode != kNoError) return;
    }
}
