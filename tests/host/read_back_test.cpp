/*
 * Checks which addresses are read from program memory to compare it with a file. ReadBackRanges
 * turns the addresses a file holds into ranges to read, on a grid of 128-byte blocks that starts
 * at the allowed range, and AddressesRead tells what such a read really covers. Results are
 * compared as short hexadecimal texts in which both ends belong to the range.
 */
#include "host/cli/read_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace knqp {
namespace {

// Fills count addresses in a row. The expected ranges follow from the addresses alone; the value
// 0x5A has no part in them.
formats::ByteMap Bytes(std::uint32_t from, std::uint32_t count) {
    formats::ByteMap bytes;
    for (std::uint32_t a = from; a < from + count; ++a) bytes[a] = 0x5A;
    return bytes;
}

std::string Text(const std::vector<AddressRange>& ranges) {
    std::string text;
    char one[32];
    for (const AddressRange& r : ranges) {
        // Writes the separating space only before the second and later ranges, so no ranges give
        // an empty text. Two 32-bit numbers with space, colon and final NUL need at most 19 of the
        // 32 bytes.
        std::snprintf(one, sizeof one, "%s%x:%x", text.empty() ? "" : " ", r.start, r.end);
        text += one;
    }
    return text;
}

// With a range from 0x240, blocks begin at 0x240, 0x2C0 and 0x340, so address 0x2C5 gives 2c0:33f.
// An alignment of 48 then moves the start down to 0x2A0 (14 times 48) and the end up to 0x35F, one
// below 18 times 48. Blocks that touch or overlap after this become one range, and bytes outside
// the allowed range ask for no read.
TEST(ReadBack, RangesHoldTheBlocksOfTheFileAndNoOthers) {
    const struct {
        const char* what;
        formats::ByteMap held;
        AddressRange range;
        std::uint32_t alignment;
        const char* ranges;
    } cases[] = {
        {"nothing held", {}, {0x200, 0x7FFF}, 64, ""},
        {"64 bytes across two 8-byte blocks, one read block", Bytes(0xF04, 64), {0x200, 0x7FFF},
         64, "f00:f7f"},
        {"neighbouring blocks in one read", Bytes(0x2000, 0x2000), {0x200, 0x7FFF}, 64,
         "2000:3fff"},
        {"a gap of a block: two reads", {{0x300, 1}, {0x400, 2}}, {0x200, 0x7FFF}, 64,
         "300:37f 400:47f"},
        {"the grid is the range's", {{0x2C5, 1}}, {0x240, 0x7FFF}, 64, "2c0:33f"},
        {"bytes outside the range", {{0x100, 1}, {0x7F00, 1}}, {0x200, 0x3FFF}, 64, ""},
        {"the last block ends at the range", {{0x7FF0, 1}}, {0x200, 0x7FFF}, 64, "7f80:7fff"},
        // The page takes starts at multiples of 48 and ends one below one.
        {"widened to the alignment", {{0x2C5, 1}}, {0x240, 0x7FFF}, 48, "2a0:35f"},
        {"widened reads that meet are one", {{0x2C5, 1}, {0x3A0, 1}}, {0x240, 0x7FFF}, 48,
         "2a0:3bf"},
        // 0x280-0x2BF is read in a block that runs to 0x2FF: a read of its own.
        {"a block past the range's end", {{0x250, 1}, {0x290, 1}}, {0x200, 0x2BF}, 64,
         "200:27f 280:2bf"},
        {"a block past the range's end, alone", {{0x210, 1}}, {0x200, 0x23F}, 64, "200:23f"},
        {"past the end where the alignment allows no split", {{0x250, 1}, {0x290, 1}},
         {0x240, 0x2CF}, 48, "240:2cf"},
    };
    for (const auto& c : cases) {
        // 0x7FFF is the last address of program memory, passed apart from the allowed range, which
        // may end earlier.
        EXPECT_EQ(Text(ReadBackRanges(c.held, c.range, c.alignment, 0x7FFF)), c.ranges) << c.what;
    }
}

// A range of 64 bytes from 0x200 still brings the full 128 up to 0x27F, while one of exactly 128
// stays as it is. From 0x7FC0 a full block would run to 0x803F, so it is cut at the end of memory.
TEST(ReadBack, AReadBringsWholeBlocksUpToTheEndOfProgramMemory) {
    EXPECT_EQ(Text({AddressesRead({0x200, 0x23F}, 0x7FFF)}), "200:27f");
    EXPECT_EQ(Text({AddressesRead({0x200, 0x27F}, 0x7FFF)}), "200:27f");
    EXPECT_EQ(Text({AddressesRead({0x7FC0, 0x7FFF}, 0x7FFF)}), "7fc0:7fff");
}

}  // namespace
}  // namespace knqp
