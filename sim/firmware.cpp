// Firmware model of the simulated bootloader.
//
// A command packet holds the command, a count, the address (three bytes, least significant
// first) and, for writes, the data. The answer to a read echoes those five header bytes, then the
// bytes read. A write or an erase is acknowledged by a packet of one byte, the command code (or,
// as some bootloaders do, by the request's five header bytes). The
// version query answers 00, its count, then major, minor and patch; READ_VERSION with count 0
// closes a session and gets no answer. Whatever the firmware cannot do gets no answer at all:
// unknown commands, packets too short for their command, addresses outside the memory the
// command reaches, read counts above 128, erase counts other than 0x40 and 1.
//
// Memories reached by each command:
//   READ/WRITE/ERASE_PROGRAM  program memory, else the ID locations
//   READ/WRITE_EEPROM         EEPROM data. Its address register is 16 bits wide: the upper
//                             address byte is not looked at (the programmer sends 0 there when
//                             it writes).
//   READ/WRITE_CONFIG         configuration bytes
// Byte (address - start) x bytes-per-address of the memory is the first one touched. A transfer
// that runs past the end of its memory stops there: a read still answers its whole count, with
// 0x00 where nothing is implemented; a write drops the excess.
//
// Flash (program memory, ID locations) can only clear bits: a write stores old AND new.
// ERASE_PROGRAM with count 0x40 sets the 64-address row holding the address to 0xFF; with
// count 1 the whole ID block, whose address it must carry. EEPROM and configuration bytes are
// byte-writable: a write stores the new value.
//
// Word order of program writes: the programmer of every family but 0 swaps the first two bytes
// of each 8-byte program block before sending it; this firmware swaps them back when it stores
// the block, so program memory holds the image in order. Family 0 blocks are stored as sent:
// two three-byte words packed into the block by the programmer. A read answers the bytes as
// stored, in address order. Families 128, 160 and 208 then put data byte k of a block read at a
// at image address a + k, family 176 gets there through its toggle of address bit 0, and
// family 0's unpacking of each 8-byte group gives back words whose fourth byte is 0.
//
// Boot block: the bottom bootBlockBytes of program memory hold the resident bootloader. An erase
// or a write touching them is carried out and marks the bootloader erased; the board goes on
// answering until its next reset, and never answers after it.
#include "sim/firmware.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "sim/line_format.h"

namespace sim {
namespace {

constexpr std::uint8_t kRowCount = 0x40;
constexpr std::uint8_t kIdBlockCount = 1;
constexpr std::uint32_t kRowAddresses = 64;
constexpr std::size_t kHeader = 5;

std::string Format(const char* format, ...) {
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

CommandResult Silent(std::string note) {
    CommandResult result;
    result.note = std::move(note);
    return result;
}

}  // namespace

CommandResult Firmware::Acknowledge(const std::vector<std::uint8_t>& packet,
                                    std::chrono::microseconds busy, std::string note) const {
    CommandResult result;
    result.answered = true;
    if (echoAcknowledgement_) {
        result.answer.assign(packet.begin(), packet.begin() + static_cast<long>(kHeader));
    } else {
        result.answer = {packet[0]};
    }
    result.busy = busy;
    result.note = std::move(note);
    return result;
}

CommandResult Firmware::Execute(const std::vector<std::uint8_t>& packet) {
    if (packet.empty()) return Silent("command without any byte: no answer");
    const std::uint8_t command = packet[0];
    if (command == kReadVersion) return ReadVersion(packet);
    if (command > kWriteConfig) return Silent(Format("unknown command 0x%02X: no answer", command));
    if (packet.size() < kHeader) {
        return Silent(Format("command 0x%02X with %zu bytes, shorter than its header: no answer",
                             command, packet.size()));
    }
    const std::uint32_t address = packet[2] | packet[3] << 8 | packet[4] << 16;
    if (command == kEraseProgram) return Erase(packet, address);
    Target target{};
    if (!Locate(command, address, target)) {
        return Silent(
            Format("command 0x%02X at 0x%06X: outside its memory, no answer", command, address));
    }
    switch (command) {
        case kWriteProgram:
            return WriteProgram(packet, target);
        case kWriteEeprom:
            return WriteBytes(packet, target, latencies_.eepromByte);
        case kWriteConfig:
            return WriteBytes(packet, target, latencies_.configByte);
        default:
            return Read(packet, target.area, target.offset);
    }
}

std::optional<std::vector<std::uint8_t>> Firmware::NextBlockAnswer(
    const std::vector<std::uint8_t>& packet) {
    if (packet.size() < kHeader) return std::nullopt;
    const std::uint8_t command = packet[0];
    if (command != kReadProgram && command != kReadEeprom && command != kReadConfig) {
        return std::nullopt;
    }
    const CommandResult own = Execute(packet);
    if (!own.answered) return std::nullopt;
    const std::uint32_t address = packet[2] | packet[3] << 8 | packet[4] << 16;
    Target target{};
    Locate(command, address, target);
    const unsigned perAddress = memory_.Layout().Region(target.area).bytesPerAddress;
    const std::uint32_t next = address + std::max(1u, packet[1] / std::max(1u, perAddress));
    std::vector<std::uint8_t> asked(packet.begin(), packet.begin() + kHeader);
    asked[2] = static_cast<std::uint8_t>(next);
    asked[3] = static_cast<std::uint8_t>(next >> 8);
    asked[4] = static_cast<std::uint8_t>(next >> 16);
    const CommandResult result = Execute(asked);
    if (result.answered) return result.answer;
    std::vector<std::uint8_t> answer = own.answer;
    std::copy(asked.begin(), asked.end(), answer.begin());
    return answer;
}

bool Firmware::Locate(std::uint8_t command, std::uint32_t address, Target& target) const {
    auto at = [&](Area area, std::uint32_t a) {
        if (auto offset = memory_.Offset(area, a)) {
            target = {area, *offset};
            return true;
        }
        return false;
    };
    switch (command) {
        case kReadProgram:
        case kWriteProgram:
        case kEraseProgram:
            return at(Area::kProgram, address) || at(Area::kId, address);
        case kReadEeprom:
        case kWriteEeprom: {
            const MemoryRegion& eeprom = memory_.Layout().eeprom;
            return at(Area::kEeprom, eeprom.start + ((address - eeprom.start) & 0xFFFF));
        }
        default:
            return at(Area::kConfig, address);
    }
}

CommandResult Firmware::ReadVersion(const std::vector<std::uint8_t>& packet) {
    const std::uint8_t count = packet.size() > 1 ? packet[1] : 0;
    if (count == 0) return Silent("session closed (READ_VERSION with count 0): no answer");
    CommandResult result;
    result.answered = true;
    result.answer = {kReadVersion, count, version_.major, version_.minor, version_.patch};
    return result;
}

CommandResult Firmware::Read(const std::vector<std::uint8_t>& packet, Area area,
                             std::size_t offset) {
    const unsigned count = packet[1];
    if (count > kMaxReadCount) {
        return Silent(Format("read of %u bytes, more than the %u the buffer holds: no answer",
                             count, kMaxReadCount));
    }
    const std::vector<std::uint8_t>& bytes = memory_.Bytes(area);
    CommandResult result;
    result.answered = true;
    result.answer.assign(packet.begin(), packet.begin() + kHeader);
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (offset + i < bytes.size()) {
            result.answer.push_back(bytes[offset + i]);
        } else {
            result.answer.push_back(0x00);
            ++beyond;
        }
    }
    if (beyond != 0)
        result.note =
            Format("%zu bytes read beyond the end of %s memory as 0x00", beyond, AreaName(area));
    return result;
}

CommandResult Firmware::WriteProgram(const std::vector<std::uint8_t>& packet, Target target) {
    std::vector<std::uint8_t> data(packet.begin() + kHeader, packet.end());
    if (data.empty()) return Silent("write without data: no answer");
    if (target.area == Area::kProgram && memory_.Layout().familyCode != 0) {
        for (std::size_t i = 0; i + 1 < data.size(); i += 8) std::swap(data[i], data[i + 1]);
    }
    std::vector<std::uint8_t>& bytes = memory_.Bytes(target.area);
    const std::size_t fits = std::min(data.size(), bytes.size() - target.offset);
    for (std::size_t i = 0; i < fits; ++i) bytes[target.offset + i] &= data[i];
    const auto blocks = static_cast<long>((data.size() + 7) / 8);
    std::string note = MarkBootBlock(target.area, target.offset, fits);
    if (fits < data.size()) {
        note += Format("%zu bytes beyond the end of %s memory dropped", data.size() - fits,
                       AreaName(target.area));
    }
    return Acknowledge(packet, latencies_.programBlock * blocks, std::move(note));
}

CommandResult Firmware::WriteBytes(const std::vector<std::uint8_t>& packet, Target target,
                                   std::chrono::microseconds perByte) {
    const std::size_t length = packet.size() - kHeader;
    if (length == 0) return Silent("write without data: no answer");
    std::vector<std::uint8_t>& bytes = memory_.Bytes(target.area);
    const std::size_t fits = std::min(length, bytes.size() - target.offset);
    std::copy_n(packet.begin() + kHeader, fits, bytes.begin() + static_cast<long>(target.offset));
    std::string note;
    if (fits < length) {
        note = Format("%zu bytes beyond the end of %s memory dropped", length - fits,
                      AreaName(target.area));
    }
    return Acknowledge(packet, perByte * static_cast<long>(fits), std::move(note));
}

CommandResult Firmware::Erase(const std::vector<std::uint8_t>& packet, std::uint32_t address) {
    const std::uint8_t count = packet[1];
    Target target{};
    if (!Locate(kEraseProgram, address, target)) {
        return Silent(
            Format("erase at 0x%06X: outside program memory and ID locations, no answer", address));
    }
    const MemoryRegion& region = memory_.Layout().Region(target.area);
    std::uint32_t first = 0, last = 0;
    if (count == kRowCount) {
        first = std::max(region.start, address & ~(kRowAddresses - 1));
        last = std::min(region.end, address | (kRowAddresses - 1));
    } else if (count == kIdBlockCount && target.area == Area::kId) {
        first = region.start;
        last = region.end;
    } else {
        return Silent(Format("erase with count 0x%02X at 0x%06X: no answer", count, address));
    }
    const std::size_t from = *memory_.Offset(target.area, first);
    const std::size_t to = *memory_.Offset(target.area, last) + region.bytesPerAddress;
    std::vector<std::uint8_t>& bytes = memory_.Bytes(target.area);
    std::fill(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to),
              kErased);
    return Acknowledge(packet, latencies_.eraseRow, MarkBootBlock(target.area, from, to - from));
}

std::string Firmware::MarkBootBlock(Area area, std::size_t first, std::size_t count) {
    if (area != Area::kProgram || count == 0 || first >= memory_.Layout().bootBlockBytes) return {};
    memory_.bootloaderErased = true;
    return "boot block touched: the bootloader is gone from the next reset on. ";
}

}  // namespace sim
