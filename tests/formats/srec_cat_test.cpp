// Files written by srec_cat are read the same, and files we write are accepted by it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "formats/image_file.h"
#include "formats/intel_hex.h"
#include "formats/motorola_srec.h"
#include "formats/raw_binary.h"

#ifndef _WIN32
#include <unistd.h>

namespace {

using Bytes = std::map<std::uint32_t, std::uint8_t>;

// Each test works in its own directory and runs srec_cat through the shell. Without the program
// the tests are skipped, not failed.
class SrecCat : public testing::Test {
  protected:
    void SetUp() override {
        // "command -v" exits with 0 only if the shell finds the program. After a skip the test
        // body does not run but TearDown does; dir_ is then empty and remove_all finds nothing to
        // delete.
        if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "srec_cat (Debian srecord) is not installed";
        }
        // Process number and test name keep tests that run at the same time apart. Process numbers
        // come round again, so a directory left by an earlier run is removed before this one is
        // made.
        dir_ = std::filesystem::temp_directory_path() /
               ("srec-" + std::to_string(getpid()) + "-" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Returns what std::system gives, 0 when the command succeeded. The redirection goes at the
    // end, so a command that already sends its output to /dev/null loses its error text as well.
    static int Run(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

    std::filesystem::path dir_;
};

// 37 is odd, so 256 bytes in a row are all different and data shifted by a few places cannot
// compare equal. The values wrap at 256: byte 7 is 7 * 37 + 11 = 270, stored as 14.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

TEST_F(SrecCat, ItsLinearAndSegmentedFilesReadTheSame) {
    std::vector<std::uint8_t> data = Pattern(700);
    // The unnamed stream closes at the end of the statement, so the file is complete before
    // srec_cat opens it.
    std::ofstream(Path("in.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    // The same number stands in the command below and must change with it. 0x180 = 384 bytes lie
    // below 0x20000 and the other 316 above, so the file needs a second base address.
    const std::uint32_t offset = 0x1FE80;  // the data crosses a 64 KiB boundary
    Bytes expected;
    for (std::size_t i = 0; i < data.size(); ++i)
        expected[offset + static_cast<std::uint32_t>(i)] = data[i];
    for (const char* length : {"4", "3"}) {  // 4: linear base records, 3: segment base records
        std::string out = Path(std::string("out") + length + ".hex");
        ASSERT_EQ(Run("srec_cat " + Path("in.bin") + " -binary -offset 0x1FE80 -o " + out +
                      " -intel --address-length=" + length),
                  0);
        EXPECT_EQ(formats::ReadIntelHex(out).Bytes(), expected) << "address length " << length;
    }
}

TEST_F(SrecCat, AcceptsWhatWeWrite) {
    Bytes bytes;
    std::vector<std::uint8_t> data = Pattern(0x300);
    for (std::uint32_t a = 0; a < 0x300; ++a) {
        // Leaves out 0xFFF00 to 0xFFF7F. The data also passes 0x100000, at a = 0x200.
        if (a < 0x100 || a >= 0x180) bytes[0xFFE00 + a] = data[a];  // a hole in the middle
    }
    formats::WriteIntelHexFile(Path("ours.hex"), bytes);
    // The order of the options matters: the hole is filled at the original addresses, up to but
    // not including 0x100100, and only then is everything moved down to 0, so that out.bin is
    // exactly 0x300 bytes long.
    ASSERT_EQ(Run("srec_cat " + Path("ours.hex") +
                  " -intel -fill 0xEE 0xFFE00 0x100100 -offset -0xFFE00 -o " + Path("out.bin") +
                  " -binary"),
              0);
    std::ifstream in(Path("out.bin"), std::ios::binary);
    std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // Stops the test on a wrong size, since the loop below indexes got up to 0x2FF.
    ASSERT_EQ(got.size(), 0x300u);
    for (std::uint32_t a = 0; a < 0x300; ++a) {
        // 0xEE in the hole shows that our file gave no bytes there, because -fill sets only
        // addresses that have none.
        std::uint8_t want = (a < 0x100 || a >= 0x180) ? data[a] : 0xEE;
        ASSERT_EQ(got[a], want) << "offset " << a;
    }
    // A damaged checksum is refused by srec_cat too, so the comparison above means something.
    std::ifstream original(Path("ours.hex"));
    std::string first;
    std::getline(original, first);
    std::string rest((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    // Whatever the last character was, it becomes a different one: '0' turns into '1', anything
    // else into '0'.
    first.back() = first.back() == '0' ? '1' : '0';
    // getline dropped the line feed, so it is put back; the rest of the file is unchanged.
    std::ofstream(Path("bad.hex")) << first << "\n" << rest;
    EXPECT_NE(Run("srec_cat " + Path("bad.hex") + " -intel -o " + Path("bad.bin") + " -binary"), 0);
}

// S-records and binary images in both directions: srec_cat's files read as it meant them, and ours
// read back by it byte for byte (srec_cmp exits 0 only when both sides hold the same bytes).
TEST_F(SrecCat, SrecordsAndBinaryInBothDirections) {
    const std::vector<std::uint8_t> data = Pattern(600);
    std::ofstream(Path("in.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    struct Case {
        std::uint32_t offset;
        const char* addressLength;  // srec_cat's S1, S2 or S3 records
    };
    // The last byte is at offset + 599: 0x357 fits two address bytes, 0x100157 needs three.
    // 0xF00257 would fit three as well, but the length is forced to four to get S3 records.
    for (const Case c : {Case{0x0100, "2"}, Case{0xFFF00, "3"}, Case{0xF00000, "4"}}) {
        // Decimal text, 256 for 0x100, used both in the options and to give each case its own file
        // names.
        const std::string at = std::to_string(c.offset);
        Bytes expected;
        for (std::size_t i = 0; i < data.size(); ++i)
            expected[c.offset + static_cast<std::uint32_t>(i)] = data[i];
        const std::string theirs = Path("theirs" + at + ".srec");
        ASSERT_EQ(Run("srec_cat " + Path("in.bin") + " -binary -offset " + at + " -o " + theirs +
                      " -motorola --address-length=" + c.addressLength),
                  0);
        EXPECT_EQ(formats::ReadImageFile(theirs, formats::ImageFormat::kMotorolaSrec).Bytes(), expected) << c.addressLength;

        const std::string ours = Path("ours" + at + ".srec");
        // The lambda is called on the spot and returns the whole text; the unnamed stream closes
        // with the statement, before srec_cmp reads the file.
        std::ofstream(ours) << [&] {
            std::ostringstream out;
            formats::WriteMotorolaSrec(out, expected);
            return out.str();
        }();
        EXPECT_EQ(Run("srec_cmp " + ours + " -motorola " + Path("in.bin") + " -binary -offset " + at),
                  0)
            << "srec_cmp of our S-records at " << at;

        const std::string ourBinary = Path("ours" + at + ".bin");
        // Binary mode, so that a byte 0x0A in the data is stored as it is.
        std::ofstream(ourBinary, std::ios::binary) << [&] {
            std::ostringstream out;
            formats::WriteRawBinary(out, expected);
            return out.str();
        }();
        // Our binary starts with its first data byte and holds no address, so srec_cmp has to be
        // given the offset.
        EXPECT_EQ(Run("srec_cmp " + ourBinary + " -binary -offset " + at + " " + theirs +
                      " -motorola"),
                  0)
            << "srec_cmp of our binary at " << at;
        const std::string theirBinary = Path("theirs" + at + ".bin");
        // Moves the data down to address 0, so that the file starts with its first byte; the
        // reader below puts the offset back.
        ASSERT_EQ(Run("srec_cat " + theirs + " -motorola -offset -" + at + " -o " + theirBinary +
                      " -binary"),
                  0);
        EXPECT_EQ(formats::ReadImageFile(theirBinary, formats::ImageFormat::kRawBinary, c.offset).Bytes(), expected);
    }
    // srec_cmp tells a difference, so the checks above mean something.
    Bytes other;
    for (std::size_t i = 0; i < data.size(); ++i) other[0x100 + static_cast<std::uint32_t>(i)] = data[i];
    // Flips one bit of one byte inside the data: index 0x17F - 0x100 = 127, whose value 0x66
    // becomes 0x67.
    other[0x17F] ^= 1;
    std::ofstream(Path("other.srec")) << [&] {
        std::ostringstream out;
        formats::WriteMotorolaSrec(out, other);
        return out.str();
    }();
    // The offset 256 is the 0x100 used above, so the flipped bit is the only difference srec_cmp
    // can find.
    EXPECT_NE(Run("srec_cmp " + Path("other.srec") + " -motorola " + Path("in.bin") +
                  " -binary -offset 256 >/dev/null"),
              0);
}

}  // namespace
#endif
