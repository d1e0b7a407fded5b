/*
 * Runs a table of texts through ParseHexAddress, checking whether a number was read and, if so,
 * its value.
 */
#include "pages/hex_address.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(HexAddress, ReadsAsTheHexConversionDoes) {
    struct Case {
        const char* text;
        bool read;
        std::int32_t value;
    };
    // Reading stops at the first character that is not a hex digit, so "10g" gives 16. FFFFFFFF
    // fits in 32 bits and comes back as -1. At least one digit is needed, and the 0 of "0x"
    // counts.
    const Case cases[] = {
        {"7fe", true, 0x7FE},    {"7FE", true, 0x7FE},
        {"  \t1f", true, 0x1F},  {"0x1F", true, 0x1F},
        {"0X1f", true, 0x1F},    {"+a", true, 10},
        {"-1", true, -1},        {"-0x10", true, -16},
        {"10g", true, 0x10},     {"2f 30", true, 0x2F},
        {"0x", true, 0},         {"0xg", true, 0},
        {"FFFFFFFF", true, -1},  {"80000000", true, INT32_MIN},
        {"123456789", true, -1},  // beyond 32 bits: saturated
        {"", false, 0},          {"   ", false, 0},
        {"g", false, 0},         {"-", false, 0},
        {"+-1", false, 0},       {"x10", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 12345;
        EXPECT_EQ(pages::ParseHexAddress(c.text, &value), c.read) << '"' << c.text << '"';
        if (c.read) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

}  // namespace
