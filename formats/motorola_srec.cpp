#include "formats/motorola_srec.h"
#include "formats/image_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace formats {
namespace {

// "S", the type, then count, address, data and checksum as hexadecimal: 2 + 2 × (1 + 255).
constexpr std::size_t kLongestRecord = 2 + 2 * 256;

[[noreturn]] void Fail(const std::string& name, int line, const std::string& what) {
    throw HexError(name + ":" + std::to_string(line) + ": " + what);
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads one line of at most kLongestRecord characters (and a CR before its LF); false at the end.
// A longer line is an error at once, so that a file of one endless line is never held whole.
bool ReadLine(std::istream& in, std::string& text, const std::string& name, int line) {
    text.clear();
    int c;
    while ((c = in.get()) != std::char_traits<char>::eof()) {
        if (c == '\n') return true;
        if (c == '\0') Fail(name, line, "a NUL byte: this is not a text file");
        text += static_cast<char>(c);
        if (text.size() > kLongestRecord + 1) {
            Fail(name, line, "line longer than the longest S-record (" +
                                 std::to_string(kLongestRecord) + " characters)");
        }
    }
    return !text.empty();
}

// Address length in bytes of each record type; 0 for a type that does not exist.
int AddressBytes(int type) {
    switch (type) {
        case 0: case 1: case 5: case 9: return 2;
        case 2: case 6: case 8: return 3;
        case 3: case 7: return 4;
        default: return 0;
    }
}

}  // namespace

HexFile ParseMotorolaSrec(std::istream& in, const std::string& name) {
    HexFile file;
    file.name = name;
    std::uint32_t dataRecords = 0;
    // Data records a matching count record vouches for; none counted yet.
    std::optional<std::uint32_t> countedTo;
    int lastRecordLine = 0;
    int lineNumber = 0;
    bool terminated = false;
    bool sawHeader = false;
    std::string text;
    while (ReadLine(in, text, name, lineNumber + 1)) {
        ++lineNumber;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        if (text.empty()) continue;
        lastRecordLine = lineNumber;
        if (lineNumber == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            Fail(name, lineNumber, "the file starts with a byte-order mark; save it without one");
        }
        if (terminated) {
            Fail(name, lineNumber, "a record after the termination record");
        }
        if (text[0] != 'S' && text[0] != 's') {
            Fail(name, lineNumber, lineNumber == 1 && dataRecords == 0
                                       ? "not Motorola S-records (a record starts with 'S')"
                                       : "a record must start with 'S'");
        }
        const int type = text.size() > 1 ? HexDigit(text[1]) : -1;
        const int addressBytes = type >= 0 && type <= 9 ? AddressBytes(type) : 0;
        if (addressBytes == 0) {
            Fail(name, lineNumber, "unknown record type '" + text.substr(1, 1) + "'");
        }
        const std::string digits = text.substr(2);
        if (digits.size() % 2 != 0) Fail(name, lineNumber, "odd number of hexadecimal digits");
        std::vector<std::uint8_t> record;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int high = HexDigit(digits[i]);
            const int low = HexDigit(digits[i + 1]);
            if (high < 0 || low < 0) {
                const char bad = high < 0 ? digits[i] : digits[i + 1];
                Fail(name, lineNumber, std::string("'") + bad + "' is not a hexadecimal digit");
            }
            record.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        if (record.empty() || record[0] + 1u != record.size()) {
            Fail(name, lineNumber,
                 "byte count " + Hex(record.empty() ? 0 : record[0], 2) +
                     " does not match the record's " +
                     std::to_string(record.empty() ? 0 : record.size() - 1) + " bytes");
        }
        if (record[0] < addressBytes + 1) {
            Fail(name, lineNumber, "record too short for its " + std::to_string(addressBytes) +
                                       "-byte address");
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < record.size(); ++i) sum += record[i];
        const unsigned expected = ~sum & 0xFFu;
        if (record.back() != expected) {
            Fail(name, lineNumber, "checksum " + Hex(record.back(), 2) + " is wrong, expected " +
                                       Hex(expected, 2));
        }
        const auto addressLength = static_cast<std::size_t>(addressBytes);  // 2 to 4 here
        std::uint32_t address = 0;
        for (std::size_t i = 1; i <= addressLength; ++i) address = address << 8 | record[i];
        const std::uint8_t* data = record.data() + 1 + addressLength;
        const std::size_t count = record.size() - 2 - addressLength;
        switch (type) {
            case 0:
                sawHeader = true;
                break;
            case 1: case 2: case 3: {
                if (count > 0 && address + (count - 1) < address) {
                    Fail(name, lineNumber, "data runs past the end of the 32-bit address space");
                }
                AddRecordData(file, address, data, count, lineNumber);
                ++dataRecords;
                break;
            }
            case 5: case 6:
                if (count != 0) Fail(name, lineNumber, "a count record holds no data");
                if (address != (dataRecords & (type == 5 ? 0xFFFFu : 0xFFFFFFu))) {
                    Fail(name, lineNumber, "the count record says " + std::to_string(address) +
                                               " data records, the file has " +
                                               std::to_string(dataRecords));
                }
                countedTo = dataRecords;
                break;
            default:  // 7, 8, 9
                // Any termination may end any data: its address field's length says nothing
                // of theirs (tools end S2 data with S9 when the start address is small).
                if (count != 0) Fail(name, lineNumber, "a termination record holds no data");
                terminated = true;
        }
    }
    if (file.chunks.empty() && !terminated && !sawHeader) Fail(name, 1, "empty file: no S-records");
    // A file cut at a line boundary looks whole; only its last records tell that it is.
    if (!terminated && countedTo != dataRecords) {
        Fail(name, std::max(lastRecordLine, 1),
             "the file ends without a termination record (S7, S8 or S9) or a count record "
             "(S5, S6): it may be cut short");
    }
    RefuseConflicts(file);
    return file;
}

HexFile ReadMotorolaSrec(const std::string& path) {
    return ReadImageFile(path, ImageFormat::kMotorolaSrec);
}

namespace {

void WriteRecord(std::ostream& out, int type, std::uint32_t address, int addressBytes,
                 const std::uint8_t* data, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string line = "S";
    line += static_cast<char>('0' + type);
    unsigned sum = 0;
    auto put = [&](unsigned value) {
        line += kDigits[(value >> 4) & 0xF];
        line += kDigits[value & 0xF];
        sum += value & 0xFFu;
    };
    put(static_cast<unsigned>(count + static_cast<std::size_t>(addressBytes) + 1));
    for (int i = addressBytes - 1; i >= 0; --i) put(address >> (8 * i));
    for (std::size_t i = 0; i < count; ++i) put(data[i]);
    put(~sum & 0xFFu);
    line += '\n';
    out << line;
}

}  // namespace

void WriteMotorolaSrec(std::ostream& out, const ByteMap& bytes) {
    const std::uint32_t highest = bytes.empty() ? 0 : bytes.Last();
    const int type = highest <= 0xFFFF ? 1 : highest <= 0xFFFFFF ? 2 : 3;
    const int addressBytes = type + 1;
    static const std::uint8_t kHeader[] = {'k', 'n', 'q', 'p'};
    WriteRecord(out, 0, 0, 2, kHeader, sizeof kHeader);
    std::uint32_t records = 0;
    std::uint8_t block[16];
    auto it = bytes.begin();
    while (it != bytes.end()) {
        const std::uint32_t start = it->first;
        std::size_t count = 0;
        while (it != bytes.end() && count < sizeof block &&
               it->first == start + static_cast<std::uint32_t>(count)) {
            block[count++] = it->second;
            ++it;
        }
        WriteRecord(out, type, start, addressBytes, block, count);
        ++records;
    }
    if (records <= 0xFFFF) {
        WriteRecord(out, 5, records, 2, nullptr, 0);
    } else if (records <= 0xFFFFFF) {
        WriteRecord(out, 6, records, 3, nullptr, 0);
    }
    WriteRecord(out, 10 - type, 0, addressBytes, nullptr, 0);
}

}  // namespace formats
