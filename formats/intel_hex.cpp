#include "formats/intel_hex.h"
#include "formats/image_file.h"
#include "formats/output_file.h"
#include "formats/record_text.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

namespace formats {
namespace {

constexpr int kData = 0x00;
constexpr int kEndOfFile = 0x01;
constexpr int kExtendedSegment = 0x02;
constexpr int kStartSegment = 0x03;
constexpr int kExtendedLinear = 0x04;
constexpr int kStartLinear = 0x05;

// `count` must fit in one byte, as put keeps only the low eight bits in the text. With a count of
// 0 `data` is not read and may be null: the end record comes out as :00000001FF.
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
    // The checksum makes all bytes of the record add up to 0 modulo 256: a sum of 0x42 gives 0xBE.
    // The outer mask turns 0x100 into 0 when the sum is already a multiple of 256.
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

int HexChunk::LineAt(std::size_t index) const {
    auto after = std::upper_bound(
        lines.begin(), lines.end(), index,
        [](std::size_t at, const HexLineRun& run) { return at < run.offset; });
    if (after == lines.begin()) return line;
    const HexLineRun& run = *std::prev(after);
    // AddRecordData takes strides only from records with data, so this does not divide by 0.
    return run.line + static_cast<int>((index - run.offset) / run.stride);
}

std::string PlaceOf(const std::string& file, const HexChunk& chunk, std::size_t index) {
    const int line = chunk.LineAt(index);
    if (line > 0) return file + ":" + std::to_string(line);
    return chunk.part.empty() ? file : file + " (" + chunk.part + ")";
}

void AddRecordData(HexFile& file, std::uint32_t address, const std::uint8_t* data,
                   std::size_t count, int line) {
    if (!file.chunks.empty() && count > 0) {
        HexChunk& last = file.chunks.back();
        const std::size_t size = last.bytes.size();
        // The sum is taken in 64 bits so that a chunk ending at 0xFFFFFFFF is not seen as followed
        // by address 0. The size limit keeps run offsets within their 32 bits.
        if (size > 0 && std::uint64_t{last.address} + size == address &&
            size + count <= 0xFFFFFFFFu) {
            // The first run is written down only when a second record joins, with the first
            // record's size as its stride; a chunk of one record needs just `line`.
            if (last.lines.empty()) {
                last.lines.push_back({0, static_cast<std::uint32_t>(size), last.line});
            }
            // The run goes on while its records are whole strides on consecutive lines.
            const HexLineRun& run = last.lines.back();
            const std::size_t into = size - run.offset;
            const bool continues = into % run.stride == 0 && count <= run.stride &&
                                   line == run.line + static_cast<int>(into / run.stride);
            if (!continues) {
                // This may move the runs in memory, so `run` must not be used after it.
                last.lines.push_back({static_cast<std::uint32_t>(size),
                                      static_cast<std::uint32_t>(count), line});
            }
            last.bytes.insert(last.bytes.end(), data, data + count);
            return;
        }
    }
    // A record without data also lands here and leaves an empty chunk; the next record then starts
    // another, since only a chunk with bytes can be extended.
    HexChunk chunk;
    chunk.line = line;
    chunk.address = address;
    chunk.bytes.assign(data, data + count);
    file.chunks.push_back(std::move(chunk));
}

namespace {

// ':' and the digits of 255 data bytes with count, offset, type and checksum.
constexpr std::size_t kLongestRecord = 1 + 2 * (255 + 5);

struct RecordKind {
    int type;
    const char* name;  // with its article, as messages use it
    int length;  // bytes of data the record holds; -1: any
};

constexpr RecordKind kRecordKinds[] = {
    {kData, "a data", -1},
    {kEndOfFile, "an end-of-file", 0},
    {kExtendedSegment, "an extended segment address", 2},
    {kStartSegment, "a start segment address", 4},
    {kExtendedLinear, "an extended linear address", 2},
    {kStartLinear, "a start linear address", 4},
};

bool Blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Lines of a HEX file, each cut at the longest record and told apart from what only looks like
// text: a NUL byte, a byte-order mark, lines that end in CR alone.
class LineReader {
  public:
    LineReader(std::istream& in, const std::string& name) : in_(*in.rdbuf()), name_(name) {}

    // The next line without its end and trailing blanks; false at the end of the input.
    bool Next(std::string& line) {
        line.clear();
        int c = in_.sbumpc();
        // A last line without a line end is still returned; the call after it finds the end and
        // returns false without counting a line.
        if (c == EOF) return false;
        ++number_;
        if (number_ == 1) RefuseByteOrderMark(c);
        for (; c != EOF && c != '\n'; c = in_.sbumpc()) {
            if (c == 0) Fail(name_, number_, "a NUL byte: this is not a text file");
            if (c == '\r') {
                // Peeked at, not taken: the LF must stay for the loop to end the line on. A CR as
                // the very last byte of the input is refused too.
                const int next = in_.sgetc();
                if (next != '\n') {
                    Fail(name_, number_,
                         "lines end in a carriage return alone; save the file with LF or CR LF "
                         "line ends");
                }
                continue;
            }
            if (Blank(c)) {
                ++blanks_;
                continue;
            }
            // Tested before appending, with pending blanks counted, so `line` never grows past 521
            // characters, however long the input line is.
            if (line.size() + blanks_ >= kLongestRecord) {
                Fail(name_, number_,
                     "longer than the longest record (" + std::to_string(kLongestRecord) +
                         " characters)");
            }
            // Blanks inside a line are kept for the record to refuse; trailing ones are not.
            line.append(blanks_, ' ');
            blanks_ = 0;
            line += static_cast<char>(c);
        }
        blanks_ = 0;
        return true;
    }

    int Number() const { return number_; }

  private:
    void RefuseByteOrderMark(int first) {
        const int second = in_.sgetc();
        if ((first == 0xEF && second == 0xBB) || (first == 0xFF && second == 0xFE) ||
            (first == 0xFE && second == 0xFF)) {
            Fail(name_, 1,
                 "the file starts with a byte-order mark; save it as plain ASCII text without "
                 "one");
        }
    }

    std::streambuf& in_;
    const std::string& name_;
    int number_ = 0;
    // Blanks since the last other character; counted, not stored, so trailing ones take no memory.
    std::size_t blanks_ = 0;
};

// One record, its checksum and length checked: the byte count, the offset, the type and the data.
struct Record {
    std::vector<std::uint8_t> bytes;  // count, offset, type, data and checksum as in the line
    std::uint16_t offset = 0;
    int type = 0;

    std::size_t Count() const { return bytes[0]; }
    // Data begins after the count, two offset bytes and the type. In a record without data this
    // points at the checksum, so read no more than Count() bytes.
    const std::uint8_t* Data() const { return bytes.data() + 4; }
};

// Reads the records of one file in order, keeping the address base they build on.
class IntelHexParser {
  public:
    explicit IntelHexParser(const std::string& name) { file_.name = name; }

    // One line of the file, which must be a record.
    void Line(const std::string& text, int line) {
        line_ = line;
        if (endLine_ != 0) {
            Fail("a record after the end-of-file record of line " + std::to_string(endLine_) +
                 " (two files joined?)");
        }
        // Expects at least one character; ParseIntelHex skips empty lines. Leading blanks are
        // still there, so an indented record is refused here.
        if (text[0] != ':') {
            if (!seenRecord_) Fail("not Intel HEX: its records start with ':'");
            Fail("a record must start with ':'");
        }
        seenRecord_ = true;
        Dispatch(Decode(text));
    }

    // The file once every line is read; `lastLine` is where a missing end is reported.
    HexFile Finish(int lastLine) {
        line_ = lastLine;
        if (endLine_ == 0) Fail("missing end-of-file record");
        RefuseConflicts(file_);
        return std::move(file_);
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        formats::Fail(file_.name, line_, what);
    }

    Record Decode(const std::string& text) const {
        Record record;
        // Count, offset, type, data and checksum follow the ':'.
        record.bytes = DecodeHexDigits(text.substr(1), file_.name, line_);
        const std::vector<std::uint8_t>& bytes = record.bytes;
        if (bytes.size() < 5) Fail("record too short");
        if (bytes.size() != record.Count() + 5) {
            Fail("byte count " + Hex2(bytes[0]) + " does not match the " +
                 std::to_string(bytes.size() - 5) + " data bytes of the record");
        }
        CheckSum(bytes);
        record.offset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
        record.type = bytes[3];
        CheckLength(record);
        return record;
    }

    void CheckSum(const std::vector<std::uint8_t>& bytes) const {
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
        const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
        if (bytes.back() != expected) {
            Fail("checksum " + Hex2(bytes.back()) + " is wrong, expected " + Hex2(expected));
        }
    }

    // An unknown type, or a known one with the wrong amount of data.
    void CheckLength(const Record& record) const {
        const RecordKind* kind = nullptr;
        for (const RecordKind& each : kRecordKinds) {
            if (each.type == record.type) kind = &each;
        }
        if (kind == nullptr) {
            Fail("unknown record type " + Hex2(static_cast<unsigned>(record.type)));
        }
        // Dispatch reads data[0] and data[1] of the extended address records without a test of its
        // own and relies on this one.
        if (kind->length >= 0 && record.Count() != static_cast<std::size_t>(kind->length)) {
            Fail(std::string(kind->name) + " record holds " + std::to_string(kind->length) +
                 " bytes, not " + std::to_string(record.Count()));
        }
    }

    void Dispatch(const Record& record) {
        const std::uint8_t* data = record.Data();
        switch (record.type) {
            case kData:
                PlaceData(record);
                break;
            case kEndOfFile:
                // Lines count from 1, so any value other than 0 also tells that the end was seen.
                endLine_ = line_;
                break;
            case kExtendedSegment:
                // Segments are counted in units of 16 bytes: data 10 00 gives 0x1000 << 4 =
                // 0x10000.
                segmentBase_ = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 4;
                segmented_ = true;
                break;
            case kExtendedLinear:
                // These are the upper 16 bits of the address: data 08 00 gives 0x08000000. The
                // base holds until the next base record.
                linearBase_ = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
                segmented_ = false;
                break;
            default:  // start addresses: nothing to place
                break;
        }
    }

    void PlaceData(const Record& record) {
        const std::size_t count = record.Count();
        if (!segmented_) {
            AddChunk(linearBase_ + record.offset, record.Data(), count);
            return;
        }
        // Inside a segment the offset wraps at 64 KiB: split where it does.
        for (std::size_t i = 0; i < count;) {
            // With base 0x10000, offset 0xFFF8 and 16 bytes, the first pass places 8 bytes at
            // 0x1FFF8; the second has `at` 0 and places the other 8 at 0x10000.
            const std::uint32_t at = static_cast<std::uint32_t>((record.offset + i) & 0xFFFF);
            const std::size_t run = std::min<std::size_t>(count - i, 0x10000 - at);
            AddChunk(segmentBase_ + at, record.Data() + i, run);
            i += run;
        }
    }

    void AddChunk(std::uint32_t address, const std::uint8_t* data, std::size_t count) {
        AddRecordData(file_, address, data, count, line_);
    }

    HexFile file_;
    int line_ = 0;
    std::uint32_t linearBase_ = 0;
    std::uint32_t segmentBase_ = 0;
    bool segmented_ = false;  // the last base record was a segment record
    bool seenRecord_ = false;
    int endLine_ = 0;
};

}  // namespace

HexFile ParseIntelHex(std::istream& in, const std::string& name) {
    IntelHexParser parser(name);
    LineReader lines(in, name);
    std::string text;
    while (lines.Next(text)) {
        if (!text.empty()) parser.Line(text, lines.Number());
    }
    return parser.Finish(lines.Number() == 0 ? 1 : lines.Number());
}

HexFile ReadIntelHex(const std::string& path) {
    return ReadImageFile(path, ImageFormat::kIntelHex);
}

void WriteIntelHex(std::ostream& out, const ByteMap& bytes) {
    // Starts at 0, the base the parser starts from too, so addresses below 0x10000 need no base
    // record ahead of them.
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
        // Bytes from 0xFFFE to 0x10001 show the split: two at offset 0xFFFE, then a base record
        // for upper half 1, then two at offset 0. The base must go out before the data it applies
        // to.
        if ((start >> 16) != upper) {
            upper = start >> 16;
            std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8),
                                    static_cast<std::uint8_t>(upper)};
            WriteRecord(out, kExtendedLinear, 0, base, 2);
        }
        WriteRecord(out, kData, static_cast<std::uint16_t>(start & 0xFFFF), block, count);
    }
    // Written for an empty map too, as the parser refuses a file without it.
    WriteRecord(out, kEndOfFile, 0, nullptr, 0);
}

void WriteIntelHexFile(const std::string& path, const ByteMap& bytes) {
    try {
        WriteOutputFile(path, [&bytes](std::ostream& text) { WriteIntelHex(text, bytes); });
    } catch (const OutputError& e) {
        throw HexError(e.what());
    }
}

}  // namespace formats
