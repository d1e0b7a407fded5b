#include "formats/motorola_srec.h"
#include "formats/image_file.h"
#include "formats/record_text.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace formats {
namespace {

// "S", the type, then count, address, data and checksum as hexadecimal: 2 + 2 × (1 + 255).
constexpr std::size_t kLongestRecord = 2 + 2 * 256;

bool Blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one line of at most kLongestRecord characters before any blanks and CR that end it; false
// at the end. A longer line is an error at once, so that a file of one endless line is never held
// whole.
bool ReadLine(std::istream& in, std::string& text, const std::string& name, int line) {
    text.clear();
    std::size_t blanks = 0;  // at the end of the text so far
    int c;
    while ((c = in.get()) != std::char_traits<char>::eof()) {
        if (c == '\n') return true;
        if (c == '\0') Fail(name, line, "a NUL byte: this is not a text file");
        text += static_cast<char>(c);
        blanks = Blank(c) ? blanks + 1 : 0;
        if (text.size() - blanks > kLongestRecord || blanks > kLongestRecord) {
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

// One record, its count and checksum checked: the type, the address and the data.
struct Record {
    int type = 0;
    std::vector<std::uint8_t> bytes;  // count, address, data and checksum as in the line
    std::size_t addressLength = 0;    // 2 to 4
    std::uint32_t address = 0;

    const std::uint8_t* Data() const { return bytes.data() + 1 + addressLength; }
    std::size_t Count() const { return bytes.size() - 2 - addressLength; }
};

// Reads the records of one file in order, keeping the count of data records that a count
// record checks and a termination record ends.
class SrecParser {
  public:
    explicit SrecParser(const std::string& name) { file_.name = name; }

    // One line of the file, which must be a record.
    void Line(const std::string& text, int line) {
        line_ = line;
        lastRecordLine_ = line;
        if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            Fail("the file starts with a byte-order mark; save it without one");
        }
        if (terminated_) Fail("a record after the termination record");
        if (text[0] != 'S' && text[0] != 's') {
            Fail(line == 1 && dataRecords_ == 0
                     ? "not Motorola S-records (a record starts with 'S')"
                     : "a record must start with 'S'");
        }
        Dispatch(Decode(text));
    }

    HexFile Finish() {
        if (file_.chunks.empty() && !terminated_ && !sawHeader_) {
            formats::Fail(file_.name, 1, "empty file: no S-records");
        }
        // A file cut at a line boundary looks whole; only its last records tell that it is.
        if (!terminated_ && countedTo_ != dataRecords_) {
            formats::Fail(file_.name, std::max(lastRecordLine_, 1),
                          "the file ends without a termination record (S7, S8 or S9) or a count "
                          "record (S5, S6): it may be cut short");
        }
        RefuseConflicts(file_);
        return std::move(file_);
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        formats::Fail(file_.name, line_, what);
    }

    Record Decode(const std::string& text) const {
        Record record;
        record.type = text.size() > 1 ? HexDigit(text[1]) : -1;
        const int addressBytes = record.type >= 0 ? AddressBytes(record.type) : 0;
        if (addressBytes == 0) Fail("unknown record type '" + text.substr(1, 1) + "'");
        record.bytes = DecodeHexDigits(text.substr(2), file_.name, line_);
        const std::vector<std::uint8_t>& bytes = record.bytes;
        if (bytes.empty() || bytes[0] + 1u != bytes.size()) {
            Fail("byte count " + Hex2(bytes.empty() ? 0 : bytes[0]) +
                 " does not match the record's " +
                 std::to_string(bytes.empty() ? 0 : bytes.size() - 1) + " bytes");
        }
        if (bytes[0] < addressBytes + 1) {
            Fail("record too short for its " + std::to_string(addressBytes) + "-byte address");
        }
        CheckSum(bytes);
        record.addressLength = static_cast<std::size_t>(addressBytes);
        for (std::size_t i = 1; i <= record.addressLength; ++i) {
            record.address = record.address << 8 | bytes[i];
        }
        return record;
    }

    void CheckSum(const std::vector<std::uint8_t>& bytes) const {
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
        const unsigned expected = ~sum & 0xFFu;
        if (bytes.back() != expected) {
            Fail("checksum " + Hex2(bytes.back()) + " is wrong, expected " + Hex2(expected));
        }
    }

    void Dispatch(const Record& record) {
        switch (record.type) {
            case 0:
                sawHeader_ = true;
                break;
            case 1: case 2: case 3:
                PlaceData(record);
                break;
            case 5: case 6:
                CheckCount(record);
                break;
            default:  // 7, 8, 9
                // Any termination may end any data: its address field's length says nothing
                // of theirs (tools end S2 data with S9 when the start address is small).
                if (record.Count() != 0) Fail("a termination record holds no data");
                terminated_ = true;
        }
    }

    void PlaceData(const Record& record) {
        const std::size_t count = record.Count();
        if (record.address + std::uint64_t{count} > 0x100000000u) {
            Fail("data runs past the end of the 32-bit address space");
        }
        AddRecordData(file_, record.address, record.Data(), count, line_);
        ++dataRecords_;
    }

    void CheckCount(const Record& record) {
        if (record.Count() != 0) Fail("a count record holds no data");
        if (record.address != (dataRecords_ & (record.type == 5 ? 0xFFFFu : 0xFFFFFFu))) {
            Fail("the count record says " + std::to_string(record.address) +
                 " data records, the file has " + std::to_string(dataRecords_));
        }
        countedTo_ = dataRecords_;
    }

    HexFile file_;
    int line_ = 0;
    int lastRecordLine_ = 0;
    std::uint32_t dataRecords_ = 0;
    // Data records a matching count record vouches for; none counted yet.
    std::optional<std::uint32_t> countedTo_;
    bool terminated_ = false;
    bool sawHeader_ = false;
};

}  // namespace

HexFile ParseMotorolaSrec(std::istream& in, const std::string& name) {
    SrecParser parser(name);
    int lineNumber = 0;
    std::string text;
    while (ReadLine(in, text, name, lineNumber + 1)) {
        ++lineNumber;
        while (!text.empty() && Blank(text.back())) text.pop_back();
        if (!text.empty()) parser.Line(text, lineNumber);
    }
    return parser.Finish();
}

namespace {

// `count` is of data alone; the count byte written adds address and checksum, and that total must
// fit in 8 bits. The address goes out highest byte first.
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
    // A highest address of 0x12345 does not fit in 16 bits, so it gives type 2 with 3 address
    // bytes, and S8 at the end. An empty map gives S1.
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
        // Unlike in Intel HEX, each record carries its full address, so a block may cross a 64 KiB
        // boundary.
        while (it != bytes.end() && count < sizeof block &&
               it->first == start + static_cast<std::uint32_t>(count)) {
            block[count++] = it->second;
            ++it;
        }
        WriteRecord(out, type, start, addressBytes, block, count);
        ++records;
    }
    // Above 0xFFFFFF records neither field can hold the number, and no count record is written.
    if (records <= 0xFFFF) {
        WriteRecord(out, 5, records, 2, nullptr, 0);
    } else if (records <= 0xFFFFFF) {
        WriteRecord(out, 6, records, 3, nullptr, 0);
    }
    WriteRecord(out, 10 - type, 0, addressBytes, nullptr, 0);
}

}  // namespace formats
