/*
 * Writes the chosen areas of the host's images to the target: after the erase come EEPROM, program
 * memory, ID locations and configuration, in that order. Each area's writer puts image data into
 * packetBuffer behind the header, sends it and waits for the acknowledgement before it goes on.
 * The outcome travels in errorCode: the first failure ends the running writer and skips the areas
 * after it. EraseAreas closes the port, so it has to be opened again before the writing starts.
 */
#include <cstdio>

#include "device/device_family.h"
#include "device/device_info.h"
#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "transport/transport.h"

namespace {

constexpr int kWriteBlock = 8;
// 13 bytes: five of header and eight of data.
constexpr std::uint32_t kWritePacketLength = protocol::kHeaderSize + kWriteBlock;

std::uint32_t Unsigned(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

bool IsBlank(const std::uint8_t* block) {
    for (int i = 0; i < kWriteBlock; ++i) {
        if (block[i] != 0xFF) return false;
    }
    return true;
}

}  // namespace

void BootloaderProgrammer::Program() {
    ShowMessage("Programming...", 0);
    // Decided once, before the erase, so that erasing and writing act on the same choice.
    const bool programMemory = deviceInfo.programEnd != 0 && IsAreaSelected(kProgramArea) != 0;
    const bool idLocations = deviceFamily.HasIdMemory() != 0 && IsAreaSelected(kIdArea) != 0;
    // Only what is written back is erased: an area left out keeps what the target holds.
    EraseAreas(programMemory, idLocations);
    // The erase has said why it stopped.
    if (errorCode != kNoError) return;
    if (!OpenPort()) return;
    // EraseAreas covers only program memory and ID locations; EEPROM and configuration are written
    // with no erase step before them.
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
    // The smaller of the user's end and programEnd: 0x1FFF chosen on a device that ends at 0x7FF
    // gives 0x7FF.
    const std::int32_t last = RangeLast();
    char heading[64];
    std::snprintf(heading, sizeof heading, "Program Memory (0x%X - 0x%X)", Unsigned(first),
                  Unsigned(last));
    ShowLine(heading, 0, 0);
    if (errorCode != kNoError) return;
    for (std::int64_t a = first; a < std::int64_t{last} + 1; a += kWriteBlock) {
        auto address = static_cast<std::int32_t>(a);
        deviceFamily.AdjustWriteAddress(kProgramArea, address, 1);
        // The loop goes on from the adjusted address: if 0x103 became 0x100, the next block would
        // start from 0x108. An adjustment that moved back by eight or more would keep the loop
        // from advancing.
        a = address;
        if (!ReadProgramImage(address, packetBuffer + protocol::kHeaderSize, kWriteBlock)) {
            errorCode = kImageReadFailed;
            return;
        }
        // Works on the data in the packet itself, so it must come after the image read and before
        // the send.
        deviceFamily.SwapProgramWord(packetBuffer + protocol::kHeaderSize);
        // Flash that this operation erased already holds 0xFF; a write of 0xFF changes nothing.
        if (programMemoryErased && IsBlank(packetBuffer + protocol::kHeaderSize)) continue;
        // The count byte is 1 for a block of eight data bytes, while WriteIdMemory sends 8 with
        // the same command; the packet length is 13 in both.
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
