/*
 * Checks the Intel HEX reader and writer against exact texts, byte maps and error messages. Most
 * tests work in memory: Parse and Refusal feed a string to the reader under the name t.hex, and
 * Write collects the writer's output. DataRecord builds records with a correct checksum, so that a
 * refusal comes from their addresses and values. The file tests work in a directory from TempDir,
 * which each of them removes at its end. They cover paths that are not regular files, replacing an
 * existing file, and what a failed write leaves behind.
 */
#include "formats/intel_hex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Bytes = std::map<std::uint32_t, std::uint8_t>;

formats::HexFile Parse(const std::string& text) {
    std::istringstream in(text);
    return formats::ParseIntelHex(in, "t.hex");
}

// Why the reader refuses `text`; "accepted" when it does not.
std::string Refusal(const std::string& text) {
    // The parsed image is dropped; what counts is whether HexError is thrown, and its text.
    try {
        Parse(text);
    } catch (const formats::HexError& error) {
        return error.what();
    }
    return "accepted";
}

std::string Write(const Bytes& bytes) {
    std::ostringstream out;
    formats::WriteIntelHex(out, bytes);
    return out.str();
}

// Test name, a serial number and the clock make the name differ between calls and between runs.
// The caller has to remove the directory.
std::string TempDir() {
    static int serial = 0;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("hex-" + std::string(test->name()) + "-" + std::to_string(++serial) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

TEST(IntelHexWriter, RecordsSplitAtSixteenBytesGapsAndWhereTheUpperHalfChanges) {
    Bytes bytes;
    // 17 bytes, one more than a record takes, so the last goes into a record of its own at 0x0010.
    for (std::uint32_t a = 0; a < 17; ++a) bytes[a] = static_cast<std::uint8_t>(a);
    // 16 contiguous bytes that would fit one record but cross 0x10000. A record's address field
    // has 16 bits, so the writer must stop at 0xFFFF, give the new upper half in a type 04 record
    // and go on at offset 0.
    for (std::uint32_t a = 0xFFF8; a < 0x10008; ++a) bytes[a] = 0x00;
    // The gap from 0x10008 to 0x1001F starts a new record; the upper half is still 1, so no second
    // type 04 record appears.
    bytes[0x10020] = 0x01;
    EXPECT_EQ(Write(bytes),
              ":10000000000102030405060708090A0B0C0D0E0F78\n"
              ":0100100010DF\n"
              ":08FFF800000000000000000001\n"
              ":020000040001F9\n"
              ":080000000000000000000000F8\n"
              ":0100200001DE\n"
              ":00000001FF\n");
}

TEST(IntelHexReader, SegmentAndLinearBasesPlaceTheBytes) {
    formats::HexFile file = Parse(
        ":020000021000EC\n"    // segment 0x1000: base 0x10000
        ":02FFFF00AABB9B\n"    // the offset wraps inside the segment
        ":0200000400F00A\r\n"  // linear base 0xF00000, CRLF tolerated
        ":010010007778\n"
        "\n"
        ":0400000500000000F7\n"  // start address: ignored
        ":00000001FF\n"
        "\n  \n");  // blank lines after the end are harmless
    // The first data record starts at 0x10000 + 0xFFFF. Its second byte wraps to offset 0 of the
    // same segment and lands at 0x10000, not 0x20000. The linear base then replaces the segment
    // base instead of adding to it.
    Bytes expected = {{0x1FFFF, 0xAA}, {0x10000, 0xBB}, {0xF00010, 0x77}};
    EXPECT_EQ(file.Bytes(), expected);
    ASSERT_FALSE(file.chunks.empty());
    // Base records count as lines too: the last data record is the fourth line of the text.
    EXPECT_EQ(file.chunks.back().line, 4);
}

TEST(IntelHexReader, MalformedRecordsNameFileAndLine) {
    // A valid record, put before a bad one so that the expected line number shows the reader
    // counts lines. Its checksum: 02 + 11 + 22 = 0x35, and 0x100 - 0x35 = 0xCB.
    const std::string good = ":020000001122CB\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {":020000001122CC\n", "t.hex:1: checksum 0xCC is wrong, expected 0xCB"},
        {good + ":00000006FA\n", "t.hex:2: unknown record type 0x06"},
        {good + good + ":0200000011220\n", "t.hex:3: odd number of hexadecimal digits"},
        {":030000001122CA\n", "t.hex:1: byte count 0x03 does not match the 2 data bytes"},
        // Longer than its count: the byte after the count's data is no checksum to trust.
        {":010000001122CC\n", "t.hex:1: byte count 0x01 does not match the 2 data bytes"},
        {good + "020000001122CB\n", "t.hex:2: a record must start with ':'"},
        {":02000000112GCB\n", "t.hex:1: 'G' is not a hexadecimal digit"},
        {":0000\n", "t.hex:1: record too short"},
        {good + "\n", "t.hex:2: missing end-of-file record"},
        {"", "t.hex:1: missing end-of-file record"},
        // A concatenation of two files must not be cut silently at the first end record.
        {good + ":00000001FF\n" + good + ":00000001FF\n",
         "t.hex:3: a record after the end-of-file record of line 2"},
        {good + ":02000100334486\n:00000001FF\n",
         "t.hex:2: overlaps line 1 with other data at 0x00000001"},
        {":01000000FF00\n:020000040000FA\n:0100000001FE\n:00000001FF\n",
         "t.hex:3: overlaps line 1 with other data at 0x00000000"},
        {std::string(":0000000") + '\0' + "1FF\n", "t.hex:1: a NUL byte: this is not a text file"},
        {"\xEF\xBB\xBF" + good, "t.hex:1: the file starts with a byte-order mark"},
        {"\xFF\xFE:\0" + good, "t.hex:1: the file starts with a byte-order mark"},
        {good + ":00000001FF\r", "t.hex:2: lines end in a carriage return alone"},
        {":020000001122CB\r:00000001FF\r", "t.hex:1: lines end in a carriage return alone"},
        {"S00600004844521B\nS9030000FC\n", "t.hex:1: not Intel HEX"},
        {"\x7F" "ELF\x01\x01", "t.hex:1: not Intel HEX"},
        {"\n\n[[device]]\n", "t.hex:3: not Intel HEX"},
        {good + ":" + std::string(600, '0') + "\n",
         "t.hex:2: longer than the longest record (521 characters)"},
    };
    for (const Case& c : cases) {
        // Compares the beginning only, so messages may go on with further advice after the part
        // given here.
        EXPECT_EQ(Refusal(c.text).substr(0, c.message.size()), c.message) << c.text;
    }
}

// A data record of `data` at `offset`.
std::string DataRecord(std::uint16_t offset, const std::vector<std::uint8_t>& data) {
    // Byte count, address high byte, address low byte and type 00. The count is a single byte, so
    // `data` may hold at most 255 bytes.
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(data.size()),
                                        static_cast<std::uint8_t>(offset >> 8),
                                        static_cast<std::uint8_t>(offset), 0};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t byte : record) sum += byte;
    // Makes the sum of all the record's bytes a multiple of 256. When the sum already is one,
    // 0x100 is cut to 0 by the cast.
    record.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    std::string line = ":";
    // Two digits and the terminating NUL that snprintf writes.
    char digits[3];
    for (std::uint8_t byte : record) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        line += digits;
    }
    return line + "\n";
}

// Records that follow on from each other are held together; a clash still names the record.
TEST(IntelHexReader, OverlapsInsideContiguousRecordsNameTheirOwnLines) {
    const std::string run = DataRecord(0, {1, 2, 3, 4}) + DataRecord(4, {5, 6, 7, 8}) +
                            "\n" + DataRecord(8, {9, 10}) + DataRecord(10, {11, 12, 13, 14});
    const std::string end = ":00000001FF\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {run + DataRecord(5, {6, 0}) + end,
         "t.hex:6: overlaps line 2 with other data at 0x00000006"},
        {run + DataRecord(9, {0}) + end, "t.hex:6: overlaps line 4 with other data at 0x00000009"},
        {run + DataRecord(12, {13, 0}) + end,
         "t.hex:6: overlaps line 5 with other data at 0x0000000D"},
        // The clashing record itself follows on from one that agrees.
        {run + DataRecord(0x20, {1}) + DataRecord(0x21, {2, 3}) + DataRecord(0x23, {4}) +
             DataRecord(0x24, {5, 6}) + DataRecord(1, {2, 3, 0}) + end,
         "t.hex:10: overlaps line 1 with other data at 0x00000003"},
        {DataRecord(0x20, {1, 2}) + run + DataRecord(0x0E, {0}) + DataRecord(0x1E, {9, 9, 1, 3}) +
             end,
         "t.hex:8: overlaps line 1 with other data at 0x00000021"},
    };
    // Here the whole message is compared, so both line numbers and the address must be exact.
    for (const Case& c : cases) EXPECT_EQ(Refusal(c.text), c.message) << c.text;
}

// Each record type has one length (a data record any); every other length is refused.
TEST(IntelHexReader, RecordLengthsPerType) {
    struct Case {
        const char* record;
        const char* message;  // empty: accepted
    } cases[] = {
        {":00000000" "00", ""},
        {":FF0000" "00" "FF", "t.hex:1: byte count 0xFF does not match the 0 data bytes"},
        {":0100000100FE", "t.hex:1: an end-of-file record holds 0 bytes, not 1"},
        {":020000021000EC", ""},
        {":00000002FE", "t.hex:1: an extended segment address record holds 2 bytes, not 0"},
        {":03000002100000EB", "t.hex:1: an extended segment address record holds 2 bytes, not 3"},
        {":0400000300000000F9", ""},
        {":020000030000FB", "t.hex:1: a start segment address record holds 4 bytes, not 2"},
        {":020000040000FA", ""},
        {":00000004FC", "t.hex:1: an extended linear address record holds 2 bytes, not 0"},
        {":0100000400FB", "t.hex:1: an extended linear address record holds 2 bytes, not 1"},
        {":0400000500000000F7", ""},
        {":050000050000000000F6", "t.hex:1: a start linear address record holds 4 bytes, not 5"},
    };
    for (const Case& c : cases) {
        // The end record is added so that an accepted record leaves a complete file and not a
        // complaint about a missing end.
        const std::string text = std::string(c.record) + "\n:00000001FF\n";
        SCOPED_TRACE(c.record);
        try {
            Parse(text);
            // Reached when nothing was thrown, so a case that expects a message fails here.
            EXPECT_STREQ(c.message, "") << c.record;
        } catch (const formats::HexError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, std::strlen(c.message)), c.message)
                << c.record;
            // Needed because an empty message makes the prefix comparison above true for any
            // error; this line fails a case that should have been accepted.
            EXPECT_STRNE(c.message, "") << c.record << ": " << error.what();
        }
    }
}

TEST(IntelHexReader, TheSameByteGivenTwiceIsNoConflict) {
    const formats::HexFile file =
        Parse(":020000001122CB\n:0100010022DC\n:020000001122CB\n:00000001FF\n");
    EXPECT_EQ(file.Bytes(), (Bytes{{0, 0x11}, {1, 0x22}}));
}

// A line without end (verify /dev/zero-like input) is refused at its bound: the reader must
// stop there rather than hold the line. The source gives up at 64 MiB so that a reader without
// the bound fails instead of exhausting memory.
TEST(IntelHexReader, AnEndlessLineEndsAtTheLongestRecord) {
    // A stream buffer that makes up its input as it is read and counts how much it handed out, so
    // the test can see how far the reader went.
    class Endless : public std::streambuf {
      public:
        std::size_t delivered = 0;

      private:
        // Called by the stream when the buffer is used up; it refills the buffer and offers it
        // again from the start.
        int_type underflow() override {
            if (delivered >= (std::size_t{64} << 20)) return traits_type::eof();
            std::fill(std::begin(buffer_), std::end(buffer_), '0');
            // Without the colon the line would be refused for not starting a record, before its
            // length came into play.
            if (delivered == 0) buffer_[0] = ':';
            delivered += sizeof buffer_;
            setg(buffer_, buffer_, buffer_ + sizeof buffer_);
            return traits_type::to_int_type(buffer_[0]);
        }
        char buffer_[4096];
    } source;
    std::istream in(&source);
    try {
        formats::ParseIntelHex(in, "endless");
        ADD_FAILURE() << "an endless line was accepted";
    } catch (const formats::HexError& error) {
        // 521 is the colon and two digits for each of 260 bytes: count, two of address, type, 255
        // of data and checksum.
        EXPECT_STREQ(error.what(), "endless:1: longer than the longest record (521 characters)");
    }
    // The bound is reached within the first buffer of 4096 bytes, so a second refill means that
    // the reader went on past it.
    EXPECT_LE(source.delivered, 4096u);
}

#ifndef _WIN32  // FIFOs and /dev/zero
// What the path names decides the words: each kind of wrong FILE has its own.

TEST(IntelHexFile, WhatIsNotARegularFileIsSaid) {
    std::string dir = TempDir();
    const std::string fifo = dir + "/pipe";
    // Nobody writes to this FIFO, and an ordinary open for reading would wait for a writer. The
    // reader must look at the kind of file before it opens it, or this test hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {dir, dir + ": is a directory, not an Intel HEX file"},
        {"/dev/zero", "/dev/zero: is not a regular file (- reads standard input)"},
        {fifo, fifo + ": is not a regular file (- reads standard input)"},
        {dir + "/none.hex", dir + "/none.hex: no such file"},
    };
    for (const Case& c : cases) {
        try {
            formats::ReadIntelHex(c.path);
            ADD_FAILURE() << "read " << c.path;
        } catch (const formats::HexError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    std::filesystem::remove_all(dir);
}

#endif

TEST(IntelHexFile, RoundTripThroughTheFileReplacesTheOldOne) {
    std::string dir = TempDir();
    std::string path = dir + "/image.hex";
    // This text is not Intel HEX, so if any of it outlived the write, reading the file back would
    // fail.
    std::ofstream(path) << "old contents\n";
    Bytes bytes;
    // 64 bytes across 0x800, then a 256-byte block under another upper half, then a lone byte at
    // offset 0xFFFF of its 64 KiB block. Together they take the writer through gaps and base
    // changes.
    for (std::uint32_t a = 0x7F0; a < 0x830; ++a) bytes[a] = static_cast<std::uint8_t>(a * 7);
    for (std::uint32_t a = 0xF00000; a < 0xF00100; ++a) bytes[a] = static_cast<std::uint8_t>(~a);
    bytes[0x2FFFFF] = 0x0F;
    formats::WriteIntelHexFile(path, bytes);
    EXPECT_EQ(formats::ReadIntelHex(path).Bytes(), bytes);
    std::filesystem::remove_all(dir);
}

TEST(IntelHexFile, AFailedWriteLeavesNoFileBehind) {
    std::string dir = TempDir();
    // A directory already has the target's name, so the file cannot be put there. The second write
    // fails because its parent directory does not exist.
    std::filesystem::create_directory(dir + "/taken");
    EXPECT_THROW(formats::WriteIntelHexFile(dir + "/taken", {{0, 1}}), formats::HexError);
    EXPECT_THROW(formats::WriteIntelHexFile(dir + "/missing/x.hex", {{0, 1}}), formats::HexError);
    int entries = 0;
    // After both failures the directory must hold just what the test put in it: no partial or
    // temporary file, and no "missing" directory made on the way.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "taken");
    }
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(formats::ReadIntelHex(dir + "/none.hex"), formats::HexError);
    std::filesystem::remove_all(dir);
}

}  // namespace
