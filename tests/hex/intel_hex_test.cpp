#include "formats/intel_hex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Bytes = std::map<std::uint32_t, std::uint8_t>;

// The name given here is the "t.hex" that starts the messages expected below.
formats::HexFile Parse(const std::string& text) {
    std::istringstream in(text);
    return formats::ParseIntelHex(in, "t.hex");
}

// Returns the exact text, so record layout, letter case and checksums can all be compared.
std::string Write(const Bytes& bytes) {
    std::ostringstream out;
    formats::WriteIntelHex(out, bytes);
    return out.str();
}

// Makes an empty directory that the caller must remove. The serial number separates calls within
// one process, and the clock count makes a clash with another run unlikely.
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
    // Seventeen bytes are one more than a record takes: the byte at 0x10 gets a record of its own.
    for (std::uint32_t a = 0; a < 17; ++a) bytes[a] = static_cast<std::uint8_t>(a);
    // An unbroken run of 16 bytes that would fit one record, but a record's offset has 16 bits. It
    // is cut at 0x10000 into 8 and 8, with a type 04 record between them to set the upper half to
    // 1.
    for (std::uint32_t a = 0xFFF8; a < 0x10008; ++a) bytes[a] = 0x00;
    // Lies past a gap but under the same upper half, so it starts a new record without a second
    // type 04 record.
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
        "garbage after the end is not read\n");
    Bytes expected = {{0x1FFFF, 0xAA}, {0x10000, 0xBB}, {0xF00010, 0x77}};
    EXPECT_EQ(file.Bytes(), expected);
    ASSERT_FALSE(file.chunks.empty());
    EXPECT_EQ(file.chunks.back().line, 4);
}

TEST(IntelHexReader, MalformedRecordsNameFileAndLine) {
    const std::string good = ":020000001122CB\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {":020000001122CC\n", "t.hex:1: checksum 0xCC is wrong, expected 0xCB"},
        {good + ":00000006FA\n", "t.hex:2: unknown record type 0x06"},
        {good + good + ":0200000011220\n", "t.hex:3: odd number of hexadecimal digits"},
        {":030000001122CA\n", "t.hex:1: byte count 0x03 does not match the 2 data bytes"},
        {"020000001122CB\n", "t.hex:1: a record must start with ':'"},
        {":02000000112GCB\n", "t.hex:1: 'G' is not a hexadecimal digit"},
        {":0000\n", "t.hex:1: record too short"},
        {":0300000211223395\n", "t.hex:1: extended segment address record must hold 2 bytes"},
        {":0100000100FE\n", "t.hex:1: end-of-file record must hold no data"},
        {good + "\n", "t.hex:2: missing end-of-file record"},
        {"", "t.hex:1: missing end-of-file record"},
    };
    for (const Case& c : cases) {
        try {
            Parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const formats::HexError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << c.text;
        }
    }
}

TEST(IntelHexFile, RoundTripThroughTheFileReplacesTheOldOne) {
    std::string dir = TempDir();
    std::string path = dir + "/image.hex";
    // The temporary stream is closed at the end of this statement, so the old file is complete on
    // disk before it is replaced.
    std::ofstream(path) << "old contents\n";
    Bytes bytes;
    // The three areas lie under the upper halves 0x0000, 0x002F and 0x00F0, so reading them back
    // depends on the base records too. The first starts at 0x7F0 and the values are cut to their
    // low byte.
    for (std::uint32_t a = 0x7F0; a < 0x830; ++a) bytes[a] = static_cast<std::uint8_t>(a * 7);
    for (std::uint32_t a = 0xF00000; a < 0xF00100; ++a) bytes[a] = static_cast<std::uint8_t>(~a);
    bytes[0x2FFFFF] = 0x0F;
    formats::WriteIntelHexFile(path, bytes);
    EXPECT_EQ(formats::ReadIntelHex(path).Bytes(), bytes);
    std::filesystem::remove_all(dir);
}

TEST(IntelHexFile, AFailedWriteLeavesNoFileBehind) {
    std::string dir = TempDir();
    std::filesystem::create_directory(dir + "/taken");
    // Two ways to fail: the target is a directory, and the parent directory does not exist. Both
    // must come out as HexError, not as an error of the filesystem library.
    EXPECT_THROW(formats::WriteIntelHexFile(dir + "/taken", {{0, 1}}), formats::HexError);
    EXPECT_THROW(formats::WriteIntelHexFile(dir + "/missing/x.hex", {{0, 1}}), formats::HexError);
    // The directory made above must be the sole entry: a partial or temporary file left by either
    // write would be counted here.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "taken");
    }
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(formats::ReadIntelHex(dir + "/none.hex"), formats::HexError);
    std::filesystem::remove_all(dir);
}

}  // namespace
