#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/device_family.h"
#include "device/device_info.h"
#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "engine/bootloader_protocol.h"
#include "transport/transport.h"

namespace {

// Both the stride of the address loops and the data bytes demanded of each answer, so the two
// cannot drift apart.
constexpr int kProgramBlock = 128;
constexpr int kEepromBlock = 64;

// How program memory read back reaches the image. The target answers its bytes in address
// order; family 176 puts them in place with the sliding window of its word transforms, family 0
// unpacks each 8-byte group of two packed words, and the other families take them as they are.
enum class ProgramReadOrder { kSlidingWindow, kPackedGroups, kInOrder };

ProgramReadOrder ReadOrderOf(std::int32_t familyCode) {
    if (familyCode == 176) return ProgramReadOrder::kSlidingWindow;
    if (familyCode == 0) return ProgramReadOrder::kPackedGroups;
    return ProgramReadOrder::kInOrder;
}

constexpr int kPackedGroup = 8;

// Keeps a count taken from the device description within `response`.
int Bounded(int count, int limit) {
    // A negative count becomes 0 and one above the limit becomes the limit.
    return std::clamp(count, 0, limit);
}

}  // namespace

BootloaderProgrammer::ReadAnswer BootloaderProgrammer::RequestBlock(std::uint8_t command,
                                                                    std::uint8_t count,
                                                                    std::int32_t address,
                                                                    std::uint32_t maxLength,
                                                                    int dataCount) {
    SendCommand(command, count, address, protocol::kHeaderSize);
    if (errorCode != kNoError) return ReadAnswer::kFailed;
    const int received = ReceivePacket(maxLength);
    if (errorCode != kNoError) return ReadAnswer::kFailed;
    // A wrong checksum, an over-long answer or one without all its data bytes (an empty one
    // too) would put bytes into the image that the target never sent, or leave the area short.
    if (received < protocol::kHeaderSize + dataCount + 1) {
        FailReceive(WrongAnswer(received));
        return ReadAnswer::kFailed;
    }
    // The target echoes the request's header: another one is a late, repeated or misplaced
    // answer, whose data belongs elsewhere.
    if (std::memcmp(response, packetBuffer, protocol::kHeaderSize) != 0) {
        char note[80];
        std::snprintf(note, sizeof note,
                      "answer header %02X %02X %02X %02X %02X to request %02X %02X %02X %02X %02X",
                      response[0], response[1], response[2], response[3], response[4],
                      packetBuffer[0], packetBuffer[1], packetBuffer[2], packetBuffer[3],
                      packetBuffer[4]);
        transport.TraceNote(note);
        FailReceive(LineFailure::kMismatch);
        return ReadAnswer::kFailed;
    }
    CountGoodAnswer();
    std::memmove(response, response + protocol::kHeaderSize, static_cast<std::size_t>(dataCount));
    return ReadAnswer::kData;
}

// A port that does not open ends the read before any message; every later path reaches Close. An
// end address of 0 means the device has no such program or config memory. The closing line depends
// on errorCode alone, so it covers all areas together.
void BootloaderProgrammer::Read() {
    if (!OpenPort()) return;
    ShowMessage("Reading....", 0);
    if (deviceFamily.HasEeprom() != 0 && IsAreaSelected(kEepromArea) != 0) ReadEeprom();
    if (deviceInfo.programEnd != 0 && IsAreaSelected(kProgramArea) != 0) ReadProgramMemory();
    if (deviceFamily.HasIdMemory() != 0 && IsAreaSelected(kIdArea) != 0) ReadIdMemory();
    if (deviceInfo.configEnd != 0 && IsAreaSelected(kConfigArea) != 0) ReadConfigMemory();
    ShowLine(errorCode != kNoError ? "Read failed." : "Read Succeeded", 0, 0);
    transport.Close();
}

void BootloaderProgrammer::ReadEeprom() {
    ShowLine("EEPROM ", 0, 0);
    if (errorCode != kNoError) return;
    const int selected = IsAreaSelected(kEepromArea);
    const int size = Bounded(deviceInfo.eepromBytesPerAddress, sizeof response);
    for (std::int64_t a = deviceInfo.eepromStart; a < std::int64_t{deviceInfo.eepromEnd} + 1;
         a += kEepromBlock) {
        const auto block = static_cast<std::int32_t>(a);
        const ReadAnswer answer =
            RequestBlock(protocol::kReadEeprom, kEepromBlock, block, 70, kEepromBlock);
        if (answer == ReadAnswer::kFailed) break;
        if (selected == 0) continue;
        for (int k = 0; k < kEepromBlock; ++k) {
            std::int32_t t = block + k;
            deviceFamily.AdjustReadAddress(kEepromArea, t, response, size);
            WriteEepromImage(t, response, size);
            response[0] = response[k + 1];
        }
    }
    if (IsAreaSelected(kEepromArea) != 0) MarkChanged(kEepromArea);
}

void BootloaderProgrammer::ReadProgramMemory() {
    const std::int32_t first = GetRangeAddress(0);
    std::int32_t last = GetRangeAddress(1);
    if (deviceInfo.calibrationAddress != 0) ++last;
    char heading[64];
    std::snprintf(heading, sizeof heading, "Program Memory (0x%X - 0x%X)", Unsigned(first),
                  Unsigned(last));
    ShowLine(heading, 0, 0);
    if (errorCode != kNoError) return;
    const int selected = IsAreaSelected(kProgramArea);
    int toggle = 1;
    for (std::int64_t a = first; a < std::int64_t{last} + 1; a += kProgramBlock) {
        const auto block = static_cast<std::int32_t>(a);
        const ReadAnswer answer =
            RequestBlock(protocol::kReadProgram, 0x80, block, 134, kProgramBlock);
        if (answer == ReadAnswer::kFailed) break;
        if (selected == 0) continue;
        StoreReadBlock(block, StoresProgramBlock(block, last), toggle);
    }
    if (IsAreaSelected(kProgramArea) != 0) MarkChanged(kProgramArea);
}

void BootloaderProgrammer::StoreReadBlock(std::int32_t block, bool stores, int& toggle) {
    switch (ReadOrderOf(deviceInfo.familyCode)) {
        case ProgramReadOrder::kSlidingWindow:
            StoreProgramBlock(block, stores, toggle);
            break;
        case ProgramReadOrder::kPackedGroups:
            StoreProgramBlockInGroups(block, stores);
            break;
        case ProgramReadOrder::kInOrder:
            StoreProgramBlockInOrder(block, stores);
            break;
    }
}

bool BootloaderProgrammer::ReadKeptRun(KeptRun& run) {
    // One block read from the write grid holds the whole run, which lies within 64 addresses.
    const std::int32_t block = GridBlock(run.first);
    if (RequestBlock(protocol::kReadProgram, 0x80, block, 134, kProgramBlock) !=
        ReadAnswer::kData) {
        return false;
    }
    int toggle = 1;
    capture_ = &run;
    StoreReadBlock(block, true, toggle);
    capture_ = nullptr;
    return true;
}

// Judges a block by its start address, so one that starts inside the range is stored whole. With a
// range of 0 to 0x3FF and last 0x400, block 0x380 is stored and block 0x400 only if the
// calibration area is selected.
bool BootloaderProgrammer::StoresProgramBlock(std::int32_t block, std::int32_t last) {
    // Blocks outside the range carry only the calibration word, and only when it was chosen.
    const bool outside = Unsigned(block) < Unsigned(GetRangeAddress(0)) ||
                         Unsigned(block) > Unsigned(GetRangeAddress(1));
    return !outside || (block == last && IsAreaSelected(kCalibrationArea) != 0);
}

void BootloaderProgrammer::StoreProgramBlock(std::int32_t block, bool stores, int& toggle) {
    // The family's unpacking works on a window that slides over the block one byte at a time;
    // with the alternating +1/-1 and the family's address toggle, byte k lands at block + k.
    const int size = Bounded(deviceInfo.programBytesPerAddress * deviceFamily.ProgramUnitCount(),
                             sizeof response);
    for (int k = 0; k < kProgramBlock; ++k) {
        deviceFamily.UnpackReadWord(response);
        if (stores) {
            std::int32_t t = toggle == 1 ? block + k + 1 : block + k - 1;
            toggle = toggle == 1 ? 0 : 1;
            deviceFamily.AdjustReadAddress(kProgramArea, t, response, size);
            WriteProgramImage(t, response, size);
        }
        response[0] = response[k + 1];
    }
}

void BootloaderProgrammer::StoreProgramBlockInOrder(std::int32_t block, bool stores) {
    if (!stores) return;
    for (int k = 0; k < kProgramBlock; ++k) {
        std::int32_t t = block + k;
        deviceFamily.AdjustReadAddress(kProgramArea, t, response + k, 1);
        WriteProgramImage(t, response + k, 1);
    }
}

void BootloaderProgrammer::StoreProgramBlockInGroups(std::int32_t block, bool stores) {
    if (!stores) return;
    for (int group = 0; group < kProgramBlock; group += kPackedGroup) {
        std::uint8_t words[kPackedGroup];
        std::memcpy(words, response + group, sizeof words);
        deviceFamily.UnpackReadWord(words);
        for (int j = 0; j < kPackedGroup; ++j) {
            std::int32_t t = block + group + j;
            deviceFamily.AdjustReadAddress(kProgramArea, t, words + j, 1);
            WriteProgramImage(t, words + j, 1);
        }
    }
}

void BootloaderProgrammer::ReadIdMemory() {
    ShowLine("User ID Memory ", 0, 0);
    if (errorCode != kNoError) return;
    const int selected = IsAreaSelected(kIdArea);
    for (std::int64_t a = deviceInfo.idStart; a < std::int64_t{deviceInfo.idEnd} + 1; ++a) {
        const auto address = static_cast<std::int32_t>(a);
        const ReadAnswer answer = RequestBlock(protocol::kReadProgram, 1, address, 7, 1);
        if (answer == ReadAnswer::kFailed) break;
        if (selected == 0) continue;
        std::int32_t t = address;
        deviceFamily.AdjustReadAddress(kIdArea, t, response, 1);
        WriteIdImage(t, response, 1);
    }
    if (IsAreaSelected(kIdArea) != 0) MarkChanged(kIdArea);
}

void BootloaderProgrammer::ReadConfigMemory() {
    ShowLine("Config Memory ", 0, 0);
    if (errorCode != kNoError) return;
    const int selected = IsAreaSelected(kConfigArea);
    // The count travels in one byte; the answer then always fits `response`.
    const int unitBytes = Bounded(deviceFamily.ConfigUnitBytes(), 0xFF);
    const int step = std::max(1, deviceFamily.ConfigUnitCount());
    for (std::int64_t a = deviceInfo.configStart; a < std::int64_t{deviceInfo.configEnd} + 1;
         a += step) {
        const auto address = static_cast<std::int32_t>(a);
        const ReadAnswer answer =
            RequestBlock(protocol::kReadConfig, static_cast<std::uint8_t>(unitBytes), address,
                         static_cast<std::uint32_t>(unitBytes + 6), unitBytes);
        if (answer == ReadAnswer::kFailed) break;
        if (selected == 0) continue;
        std::int32_t t = address;
        deviceFamily.AdjustReadAddress(kConfigArea, t, response, unitBytes);
        WriteConfigImage(t, response, unitBytes);
    }
    if (IsAreaSelected(kConfigArea) != 0) MarkChanged(kConfigArea);
}
