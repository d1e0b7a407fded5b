// A bootloader target for the scripted transport whose memories behave as the chip's do, so that
// a block the engine wrongly leaves out, or a row it wrongly erases, shows in what it holds.
// Program memory and ID locations are flash: ERASE_PROGRAM with count 0x40 sets the 64-address
// row holding its address to 0xFF, with count 1 the whole ID block; a write only clears bits.
// EEPROM and configuration bytes take the value written. One byte per address; program blocks
// arrive with their first two bytes swapped (every family but 0) and are stored in order, and
// a program read answers them in order.
#pragma once

#include <cstdint>
#include <vector>

#include "device/device_info.h"
#include "tests/support/line_codec.h"

namespace engine_test {

class FlashTarget {
  public:
    using Bytes = testing_support::Bytes;

    // Every memory starts out holding `Old` of its address: data from an earlier program, not
    // erased flash.
    explicit FlashTarget(const DeviceInfo& info)
        : program(Size(0, info.programEnd + 1)),
          id(Size(info.idStart, info.idEnd)),
          eeprom(Size(0, info.eepromEnd)),
          config(Size(info.configStart, info.configEnd)),
          info_(info) {
        for (std::size_t a = 0; a < program.size(); ++a) program[a] = Old(a);
        for (std::size_t a = 0; a < id.size(); ++a) id[a] = Old(a + 0x40);
        for (std::size_t a = 0; a < eeprom.size(); ++a) eeprom[a] = Old(a + 0x80);
        for (std::size_t a = 0; a < config.size(); ++a) config[a] = Old(a + 0xC0);
    }

    static std::uint8_t Old(std::size_t address) {
        return static_cast<std::uint8_t>(address * 5 + 0x31) & 0x7E;  // never 0xFF
    }

    // The responder: carries out the command and acknowledges it.
    Bytes operator()(const Bytes& data) {
        if (data.size() < 5) return {};
        const std::uint8_t command = data[0];
        const std::uint32_t address = data[2] | (data[3] << 8) | (data[4] << 16);
        const Bytes payload(data.begin() + 5, data.end());
        switch (command) {
            case 0x03:
                Erase(data[1], address);
                break;
            case 0x02:
                if (InId(address)) {
                    for (std::size_t k = 0; k < payload.size(); ++k)
                        Clear(id, address - Id0() + k, payload[k]);
                } else {
                    programWrites.push_back(address);
                    Bytes block = payload;
                    if (block.size() >= 2) std::swap(block[0], block[1]);
                    for (std::size_t k = 0; k < block.size(); ++k)
                        Clear(program, address + k, block[k]);
                }
                break;
            case 0x05:
                for (std::size_t k = 0; k < payload.size(); ++k)
                    Store(eeprom, (address & 0xFFFF) + k, payload[k]);
                break;
            case 0x01: {
                // Program memory as stored, in address order; 0x00 beyond its end.
                if (InId(address)) return {};
                reads.push_back(address);
                Bytes answer(data.begin(), data.begin() + 5);
                for (std::uint32_t k = 0; k < data[1]; ++k) {
                    answer.push_back(address + k < program.size() ? program[address + k] : 0x00);
                }
                return testing_support::Frame(answer);
            }
            case 0x07:
                if (!payload.empty())
                    Store(config, address - static_cast<std::uint32_t>(info_.configStart),
                          payload[0]);
                break;
            default:
                return {};
        }
        return testing_support::Frame({command});
    }

    std::vector<std::uint32_t> programWrites;  // addresses of the program blocks received
    std::vector<std::uint32_t> erases;         // addresses of the erase commands received
    std::vector<std::uint32_t> reads;          // addresses of the program reads received
    Bytes program;  // addresses 0 to programEnd + 1 (the calibration word's place)
    Bytes id;
    Bytes eeprom;
    Bytes config;

  private:
    // Addresses first to last; none when the region is missing (its end 0).
    static std::size_t Size(std::int32_t first, std::int32_t last) {
        return last == 0 ? 0 : static_cast<std::size_t>(last - first) + 1;
    }
    std::uint32_t Id0() const { return static_cast<std::uint32_t>(info_.idStart); }
    bool InId(std::uint32_t address) const {
        return info_.idEnd != 0 && address >= Id0() &&
               address <= static_cast<std::uint32_t>(info_.idEnd);
    }

    void Erase(std::uint8_t count, std::uint32_t address) {
        erases.push_back(address);
        if (count == 1 && InId(address)) {
            id.assign(id.size(), 0xFF);
        } else if (count == 0x40) {
            const std::uint32_t row = address & ~0x3Fu;
            for (std::uint32_t a = row; a < row + 0x40; ++a) {
                if (a < program.size()) program[a] = 0xFF;
            }
        }
    }

    static void Clear(Bytes& memory, std::size_t at, std::uint8_t value) {
        if (at < memory.size()) memory[at] &= value;
    }
    static void Store(Bytes& memory, std::size_t at, std::uint8_t value) {
        if (at < memory.size()) memory[at] = value;
    }

    DeviceInfo info_;
};

}  // namespace engine_test
