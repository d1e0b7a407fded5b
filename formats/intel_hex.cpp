#include "formats/intel_hex.h"
#include "formats/output_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <system_error>

namespace formats {
namespace {

constexpr int kData = 0x00;
constexpr int kEndOfFile = 0x01;
constexpr int kExtendedSegment = 0x02;
constexpr int kStartSegment = 0x03;
constexpr int kExtendedLinear = 0x04;
constexpr int kStartLinear = 0x05;

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

[[noreturn]] void Fail(const std::string& name, int line, const std::string& what) {
    throw HexError(name + ":" + std::to_string(line) + ": " + what);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of one record line after its ':' (count, offset, type, data, checksum).
std::vector<std::uint8_t> DecodeRecord(const std::string& digits, const std::string& name,
                                       int line) {
    if (digits.size() % 2 != 0) Fail(name, line, "odd number of hexadecimal digits");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int high = HexDigit(digits[i]);
        int low = HexDigit(digits[i + 1]);
        if (high < 0 || low < 0) {
            char bad = high < 0 ? digits[i] : digits[i + 1];
            Fail(name, line, std::string("'") + bad + "' is not a hexadecimal digit");
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

void WriteRecord(std::ostream& out, int type, std::uint16_t offset, const std::uint8_t* data,
                 std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string line = ":";
    unsigned sum = 0;
    auto put = [&](unsigned value) {
        line += kDigits[(value >> 4) & 0xF];
        line += kDigits[value & 0xF];
        sum += value;
    };
    put(static_cast<unsigned>(count));
    put(offset >> 8);
    put(offset & 0xFF);
    put(static_cast<unsigned>(type));
    for (std::size_t i = 0; i < count; ++i) put(data[i]);
    put((0x100 - (sum & 0xFF)) & 0xFF);
    line += '\n';
    out << line;
}

}  // namespace

std::map<std::uint32_t, std::uint8_t> HexFile::Bytes() const {
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (const HexChunk& chunk : chunks) {
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            bytes[chunk.address + static_cast<std::uint32_t>(i)] = chunk.bytes[i];
        }
    }
    return bytes;
}

HexFile ParseIntelHex(std::istream& in, const std::string& name) {
    HexFile file;
    file.name = name;
    std::uint32_t linearBase = 0;
    std::uint32_t segmentBase = 0;
    bool segmented = false;  // the last base record was a segment record
    int lineNumber = 0;
    std::string text;
    while (std::getline(in, text)) {
        ++lineNumber;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
            text.pop_back();
        }
        if (text.empty()) continue;
        if (text[0] != ':') Fail(name, lineNumber, "a record must start with ':'");
        std::vector<std::uint8_t> record = DecodeRecord(text.substr(1), name, lineNumber);
        if (record.size() < 5) Fail(name, lineNumber, "record too short");
        std::size_t count = record[0];
        if (record.size() != count + 5) {
            Fail(name, lineNumber,
                 "byte count " + Hex2(static_cast<unsigned>(count)) + " does not match the " +
                     std::to_string(record.size() - 5) + " data bytes of the record");
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < record.size(); ++i) sum += record[i];
        unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
        if (record.back() != expected) {
            Fail(name, lineNumber,
                 "checksum " + Hex2(record.back()) + " is wrong, expected " + Hex2(expected));
        }
        std::uint16_t offset = static_cast<std::uint16_t>(record[1] << 8 | record[2]);
        int type = record[3];
        const std::uint8_t* data = record.data() + 4;
        switch (type) {
            case kData: {
                if (segmented) {
                    // Inside a segment the offset wraps at 64 KiB: split where it does.
                    for (std::size_t i = 0; i < count;) {
                        std::uint32_t at = (offset + i) & 0xFFFF;
                        std::size_t run = std::min<std::size_t>(count - i, 0x10000 - at);
                        HexChunk part;
                        part.line = lineNumber;
                        part.address = segmentBase + at;
                        part.bytes.assign(data + i, data + i + run);
                        file.chunks.push_back(std::move(part));
                        i += run;
                    }
                } else {
                    HexChunk chunk;
                    chunk.line = lineNumber;
                    chunk.address = linearBase + offset;
                    chunk.bytes.assign(data, data + count);
                    file.chunks.push_back(std::move(chunk));
                }
                break;
            }
            case kEndOfFile:
                if (count != 0) Fail(name, lineNumber, "end-of-file record must hold no data");
                return file;
            case kExtendedSegment:
                if (count != 2)
                    Fail(name, lineNumber, "extended segment address record must hold 2 bytes");
                segmentBase = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 4;
                segmented = true;
                break;
            case kExtendedLinear:
                if (count != 2)
                    Fail(name, lineNumber, "extended linear address record must hold 2 bytes");
                linearBase = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
                segmented = false;
                break;
            case kStartSegment:
            case kStartLinear:
                if (count != 4) Fail(name, lineNumber, "start address record must hold 4 bytes");
                break;
            default:
                Fail(name, lineNumber, "unknown record type " + Hex2(static_cast<unsigned>(type)));
        }
    }
    Fail(name, lineNumber == 0 ? 1 : lineNumber, "missing end-of-file record");
}

HexFile ReadIntelHex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HexError(path + ": cannot be opened for reading");
    return ParseIntelHex(in, path);
}

void WriteIntelHex(std::ostream& out, const std::map<std::uint32_t, std::uint8_t>& bytes) {
    std::uint32_t upper = 0;
    std::uint8_t block[16];
    auto it = bytes.begin();
    while (it != bytes.end()) {
        std::uint32_t start = it->first;
        std::size_t count = 0;
        // A record holds contiguous bytes and never crosses a 64 KiB boundary.
        while (it != bytes.end() && count < sizeof block &&
               it->first == start + static_cast<std::uint32_t>(count) &&
               (count == 0 || (it->first & 0xFFFF) != 0)) {
            block[count++] = it->second;
            ++it;
        }
        if ((start >> 16) != upper) {
            upper = start >> 16;
            std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8),
                                    static_cast<std::uint8_t>(upper)};
            WriteRecord(out, kExtendedLinear, 0, base, 2);
        }
        WriteRecord(out, kData, static_cast<std::uint16_t>(start & 0xFFFF), block, count);
    }
    WriteRecord(out, kEndOfFile, 0, nullptr, 0);
}

void WriteIntelHexFile(const std::string& path,
                       const std::map<std::uint32_t, std::uint8_t>& bytes) {
    std::ostringstream text;
    WriteIntelHex(text, bytes);
    try {
        WriteOutputFile(path, text.str());
    } catch (const OutputError& e) {
        throw HexError(e.what());
    }
}

}  // namespace formats
