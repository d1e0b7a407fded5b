// Motorola S-records and raw binary images: what the readers accept and refuse, and that what the
// writers make reads back the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "formats/image_file.h"
#include "formats/motorola_srec.h"
#include "formats/raw_binary.h"

namespace {

using Bytes = std::map<std::uint32_t, std::uint8_t>;

// Reads the text from memory under the name "f.s19", which is why the messages expected below
// start with that name and a line number. A HexError passes through to the caller.
formats::HexFile Srec(const std::string& text) {
    std::istringstream in(text);
    return formats::ParseMotorolaSrec(in, "f.s19");
}

// Turns a refusal into its message. "<accepted>" holds none of the expected messages, so a bad
// input that parses fails the search in the caller and shows up by that word.
std::string SrecError(const std::string& text) {
    try {
        Srec(text);
    } catch (const formats::HexError& error) {
        return error.what();
    }
    return "<accepted>";
}

// Records checked by hand: S1 of 3 bytes at 0x1000, its S9, an S2 and an S3 with their ends.
constexpr char kS1[] = "S1061000010203E3\n";
// The last byte of a record is the ones' complement of the low byte of the sum of count, address
// and data. Here 0x03 + 0x00 + 0x00 gives 0xFC; in kS1 0x06 + 0x10 + 0x00 + 0x01 + 0x02 + 0x03 =
// 0x1C gives 0xE3.
constexpr char kS9[] = "S9030000FC\n";

// The count covers address, data and checksum, so S2 with count 07 and a three-byte address
// carries 7 - 3 - 1 = 3 data bytes. Comparing the whole map also shows that header, count and
// termination records add no bytes, and one row has lower-case types with CR LF line ends.
TEST(MotorolaSrec, ReadsDataOfEveryAddressLength) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"S00600004844521B\nS1061000010203E3\nS5030001FB\nS9030000FC\n",
         {{0x1000, 1}, {0x1001, 2}, {0x1002, 3}}},
        {"S2071234560A0B0C3B\nS804000000FB\n", {{0x123456, 0x0A}, {0x123457, 0x0B},
                                                {0x123458, 0x0C}}},
        {"s30612345678AA3B\r\ns70500000000FA\r\n", {{0x12345678, 0xAA}}},
        // Any termination after any data: tools write S9 after S2 data for a small start.
        {"S2071234560A0B0C3B\nS9030000FC\n", {{0x123456, 0x0A}, {0x123457, 0x0B},
                                              {0x123458, 0x0C}}},
        {"S1061000010203E3\nS804000000FB\n", {{0x1000, 1}, {0x1001, 2}, {0x1002, 3}}},
        // No termination, but a count record that matches: the file is whole.
        {"S1061000010203E3\nS5030001FB\n", {{0x1000, 1}, {0x1001, 2}, {0x1002, 3}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Srec(c.text).Bytes(), c.bytes) << c.text;
    }
}

// The longest record there is (255 bytes after its type) is read whatever ends its line:
// blanks and a CR after it are no part of it.
TEST(MotorolaSrec, TheLongestRecordReadsWithBlanksAfterIt) {
    // Count 0xFF is 4 address bytes, 250 data bytes (500 zero digits) and the checksum. Only the
    // count adds to the sum, so the checksum is the complement of 0xFF, 0x00.
    const std::string longest = "S3FF00000000" + std::string(500, '0') + "00";
    for (const char* end : {"\n", "\r\n", "  \r\n", " \t\n"}) {
        const Bytes bytes = Srec(longest + end + "S70500000000FA\n").Bytes();
        EXPECT_EQ(bytes.size(), 250u) << "line end " << testing::PrintToString(end);
    }
}

// Each row is matched by the start or a part of its message, and where the text has a line number,
// that is checked too. Rows about structure carry correct checksums, so that the checksum is not
// what refuses them: in S10210ED, 0x02 + 0x10 = 0x12 gives 0xED, yet count 2 leaves only one byte
// for a two-byte address.
TEST(MotorolaSrec, RefusesWhatIsNotAWholeValidFile) {
    struct Case {
        // A std::string because one row holds a NUL: std::string("S1\0", 3) keeps all three bytes
        // by its given length, where a plain pointer would end after S1.
        std::string text;
        const char* message;  // what() must contain it
    };
    // Two limits in numbers: the S3 record at 0xFFFFFFFF has two data bytes, and the second would
    // need address 0x100000000. The long line has 602 characters, while type, count and 255 bytes
    // come to 2 + 2 + 510 = 514.
    const Case cases[] = {
        {":020000040000FA\n:00000001FF\n", "f.s19:1: not Motorola S-records"},
        {"\xEF\xBB\xBF" "S1061000010203E3\n", "f.s19:1: the file starts with a byte-order mark"},
        {std::string(kS1) + "S1061000010203E4\n" + kS9, "f.s19:2: checksum 0xE4 is wrong, expected 0xE3"},
        {"S1071000010203E3\n" + std::string(kS9), "f.s19:1: byte count 0x07 does not match"},
        {"S10210ED\n" + std::string(kS9), "f.s19:1: record too short"},
        {"S4061000010203E3\n" + std::string(kS9), "f.s19:1: unknown record type '4'"},
        {"S106100001020G03E3\n" + std::string(kS9), "'G' is not a hexadecimal digit"},
        {"S10610000102033E3\n" + std::string(kS9), "odd number of hexadecimal digits"},
        {"", "f.s19:1: empty file"},
        {std::string(kS1) + kS9 + kS1, "f.s19:3: a record after the termination record"},
        {std::string(kS1) + "S5030002FA\n" + kS9, "f.s19:2: the count record says 2 data records, the file has 1"},
        {"\n\r\n", "f.s19:1: empty file"},
        // Cut at a line boundary: nothing says the rest is missing but a record that is not there.
        {kS1, "f.s19:1: the file ends without a termination record (S7, S8 or S9) or a count "
              "record (S5, S6): it may be cut short"},
        {std::string(kS1) + "S5030001FB\n" + kS1,
         "f.s19:3: the file ends without a termination record"},
        {"S00600004844521B\n", "f.s19:1: the file ends without a termination record"},
        {std::string(kS1) + "S904000001FA\n", "f.s19:2: a termination record holds no data"},
        {std::string(kS1) + "S5040001AA50\n" + kS9, "f.s19:2: a count record holds no data"},
        {std::string(kS1) + "X1061000010203E3\n" + kS9, "f.s19:2: a record must start with 'S'"},
        {"S307FFFFFFFF0102F9\n" + std::string(kS9),
         "f.s19:1: data runs past the end of the 32-bit address space"},
        // 0x1001 given 0x02 on line 1 and 0x09 on line 2
        {std::string(kS1) + "S104100109E1\n" + kS9, "f.s19:2: overlaps line 1 with other data at 0x00001001"},
        {"S1" + std::string(600, '0') + "\n", "f.s19:1: line longer than the longest S-record"},
        {std::string(kS1) + std::string("S1\0", 3) + "\n", "f.s19:2: a NUL byte"},
    };
    for (const Case& c : cases) {
        // A search instead of equality, so a message may go on after the expected part. The second
        // SrecError call runs only when the check fails, to print what was said.
        EXPECT_NE(SrecError(c.text).find(c.message), std::string::npos)
            << "input: " << c.text << "\nerror: " << SrecError(c.text);
    }
}

// kS1 has already put 0x02 at 0x1001, and this one-byte record puts 0x02 there again. The same
// address with 0x09 is refused in the table above, so it is the differing value that makes an
// overlap an error.
TEST(MotorolaSrec, SameValueGivenTwiceIsNoConflict) {
    EXPECT_EQ(Srec(std::string(kS1) + "S104100102E8\n" + kS9).Bytes().at(0x1001), 2);
}

// The highest address decides the record type: 0xFFFF still fits the two bytes of S1, 0x10017
// needs S2 and 0x1000000 needs S3. The termination goes with it: S9 for S1, S8 for S2, S7 for S3.
TEST(MotorolaSrec, WrittenFilesReadBackWithTheShortestAddressField) {
    struct Case {
        Bytes bytes;
        char dataType;
        const char* termination;
    };
    Bytes wide;
    // Runs from 0xFFF0 to 0xFFF0 + 39 = 0x10017, so the data crosses the end of the 16-bit range
    // in one unbroken run.
    for (std::uint32_t i = 0; i < 40; ++i) wide[0xFFF0 + i] = static_cast<std::uint8_t>(i);
    const Case cases[] = {
        {{{0, 0x11}, {0xFFFF, 0x22}}, '1', "S9030000FC"},
        {wide, '2', "S804000000FB"},
        {{{0x300000, 1}, {0x1000000, 2}}, '3', "S70500000000FA"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        formats::WriteMotorolaSrec(out, c.bytes);
        const std::string text = out.str();
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the text begins with the header record.
        EXPECT_EQ(text.rfind("S0", 0), 0u) << text;
        // The line feed in front ties the match to the start of a record.
        EXPECT_NE(text.find(std::string("\nS") + c.dataType), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(c.termination) + "\n"), std::string::npos) << text;
        EXPECT_EQ(Srec(text).Bytes(), c.bytes) << text;
    }
}

TEST(RawBinary, PlacesTheFileAtItsOffsetWithinTheAddressSpace) {
    // The third byte is 0xFF, the value of erased memory, and must still appear in the result: the
    // reader keeps every byte of the file as data.
    std::istringstream in(std::string("\x01\x02\xFF", 3));
    const formats::HexFile file = formats::ParseRawBinary(in, "f.bin", 0x200);
    EXPECT_EQ(file.Bytes(), (Bytes{{0x200, 1}, {0x201, 2}, {0x202, 0xFF}}));
    // Ending exactly at the last 24-bit address is within the space.
    for (std::uint32_t offset : {0xFFFFFEu, 0xFFFFFFu}) {
        // Takes just as many characters as fit: 0x1000000 - 0xFFFFFE = 2, then 0x1000000 -
        // 0xFFFFFF = 1. The map is ordered, so rbegin() below is the highest address read.
        std::istringstream last(std::string("\x0A\x0B", 0x1000000 - offset));
        EXPECT_EQ(formats::ParseRawBinary(last, "f.bin", offset).Bytes().rbegin()->first,
                  0xFFFFFFu) << std::hex << offset;
    }

    struct Case {
        std::string data;
        std::uint32_t offset;
        const char* message;
    };
    // Offset 0x1000000 is the first one past the space, so even one byte is refused. At 0xFFFFFF
    // there is room for one byte and the data has two. Unlike the S-record messages, these give no
    // line number.
    const Case cases[] = {
        {"", 0, "f.bin: empty file"},
        {"x", 0x1000000, "f.bin: offset 0x1000000 is beyond the 24-bit address space"},
        {"xy", 0xFFFFFF, "f.bin: more than the 0x1 bytes that fit"},
    };
    for (const Case& c : cases) {
        std::istringstream bad(c.data);
        try {
            formats::ParseRawBinary(bad, "f.bin", c.offset);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << "accepted offset " << c.offset;
        } catch (const formats::HexError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << error.what();
        }
    }
}

#ifndef _WIN32  // /dev/zero
// Both readers open a path as the Intel HEX reader does, with its words.
TEST(OtherFormatFiles, WhatIsNotARegularFileIsSaid) {
    const std::string dir = ::testing::TempDir() + "other-formats-open";
    std::filesystem::create_directories(dir);
    using Reader = std::function<formats::HexFile(const std::string&)>;
    struct Case {
        const char* format;
        Reader read;
        std::string path;
        std::string message;
    };
    // The two lambdas give both formats the same signature, so one loop serves them; only the
    // binary reader takes an offset.
    const Reader srec = [](const std::string& path) {
        return formats::ReadImageFile(path, formats::ImageFormat::kMotorolaSrec);
    };
    const Reader binary = [](const std::string& path) {
        return formats::ReadImageFile(path, formats::ImageFormat::kRawBinary, 0x200);
    };
    // /dev/zero never comes to an end, so it has to be refused for what it is; reading it through
    // first would not return.
    const Case cases[] = {
        {"srec", srec, dir, dir + ": is a directory, not an S-record file"},
        {"srec", srec, "/dev/zero", "/dev/zero: is not a regular file (- reads standard input)"},
        {"srec", srec, dir + "/none.s19", dir + "/none.s19: no such file"},
        {"bin", binary, dir, dir + ": is a directory, not a binary file"},
        {"bin", binary, "/dev/zero", "/dev/zero: is not a regular file (- reads standard input)"},
        {"bin", binary, dir + "/none.bin", dir + "/none.bin: no such file"},
    };
    for (const Case& c : cases) {
        try {
            c.read(c.path);
            ADD_FAILURE() << c.format << " read " << c.path;
        } catch (const formats::HexError& error) {
            // The whole message must match here, not just a part of it.
            EXPECT_EQ(error.what(), c.message) << c.format;
        }
    }
    std::filesystem::remove_all(dir);
}
#endif

// The output starts at the lowest address, not at zero: 0x100 to 0x103 make four bytes, and the
// unset 0x101 and 0x102 become 0xFF.
TEST(RawBinary, WritesOneRunWithGapsErased) {
    std::ostringstream out;
    formats::WriteRawBinary(out, {{0x100, 1}, {0x103, 4}});
    EXPECT_EQ(out.str(), std::string("\x01\xFF\xFF\x04", 4));
}

}  // namespace
