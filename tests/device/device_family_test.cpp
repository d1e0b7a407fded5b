// Family answers and in-place transforms, on a state block whose description is set by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <typeinfo>

#include "device/family_variants.h"
#include "device/programmer_state.h"

namespace {

using Bytes = std::array<std::uint8_t, 8>;

// What one family code must produce. The reference to type_info is sound to keep because such
// objects live until the program ends.
struct FamilyCase {
    std::int32_t familyCode;
    const std::type_info& variant;
    int programUnitCount;
    Bytes swapped;         // SwapProgramWord of 11 22 33 44 55 66 77 88
    Bytes unpacked;        // UnpackReadWord of 11 22 33 44 55 66 77 88
    int readToggledArea;   // area whose read address bit 0 is toggled; -1 none
    int writeToggledArea;  // same for writes
    int configUnitBytes;   // with configBytesPerAddress 3
    int configUnitCount;
};

// All eight bytes differ, so a result shows exactly which byte went where.
const Bytes kWord = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kFirstTwoSwapped = {0x22, 0x11, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Family 176 swaps the first two bytes of a program word but leaves a read word alone, and toggles
// addresses for reads of area 0 only. Family 0 differs from the others in nearly every column.
const FamilyCase kFamilies[] = {
    {128, typeid(Family128), 1, kFirstTwoSwapped, kFirstTwoSwapped, -1, -1, 3, 1},
    {160, typeid(Family160), 1, kFirstTwoSwapped, kFirstTwoSwapped, -1, -1, 3, 1},
    {208, typeid(Family208), 1, kFirstTwoSwapped, kFirstTwoSwapped, -1, -1, 3, 1},
    {176, typeid(Family176), 1, kFirstTwoSwapped, kWord, 0, -1, 2, 2},
    // b1 b0 b6 b2 b5 b4, bytes 6 and 7 untouched / b1 b0 b3 0 b5 b4 b2 0
    {0,
     typeid(Family0),
     4,
     {0x22, 0x11, 0x77, 0x33, 0x66, 0x55, 0x77, 0x88},
     {0x22, 0x11, 0x44, 0x00, 0x66, 0x55, 0x33, 0x00},
     2,
     2,
     2,
     2},
    // Codes outside the table behave as 128.
    {99, typeid(Family128), 1, kFirstTwoSwapped, kFirstTwoSwapped, -1, -1, 3, 1},
    {-1, typeid(Family128), 1, kFirstTwoSwapped, kFirstTwoSwapped, -1, -1, 3, 1},
};

// Runs without a database: the state is built from null and its description filled in by hand. The
// code must be set before CreateDeviceFamily, which picks the variant from it. `family` is
// declared after `state`, so it is destroyed first.
class FamilyRules : public ::testing::TestWithParam<FamilyCase> {
protected:
    FamilyRules() : state(nullptr) {
        state.deviceInfo->familyCode = GetParam().familyCode;
        state.deviceInfo->configBytesPerAddress = 3;
        family = CreateDeviceFamily(state);
    }
    ProgrammerState state;
    std::unique_ptr<DeviceFamily> family;
};

TEST_P(FamilyRules, IsTheVariantOfItsCode) {
    // typeid on a reference to a polymorphic object gives the type actually created, not the base
    // class.
    const DeviceFamily& variant = *family;
    EXPECT_EQ(typeid(variant), GetParam().variant);
    EXPECT_EQ(family->ProgramUnitCount(), GetParam().programUnitCount);
    EXPECT_EQ(family->ConfigUnitBytes(), GetParam().configUnitBytes);
    EXPECT_EQ(family->ConfigUnitCount(), GetParam().configUnitCount);
}

TEST_P(FamilyRules, ReordersWordsInPlace) {
    Bytes bytes = kWord;
    family->SwapProgramWord(bytes.data());
    EXPECT_EQ(bytes, GetParam().swapped);
    // The first transform worked in place, so the word has to be restored before the second.
    bytes = kWord;
    family->UnpackReadWord(bytes.data());
    EXPECT_EQ(bytes, GetParam().unpacked);
}

TEST_P(FamilyRules, TogglesAddressBitZeroOnlyForItsArea) {
    const std::uint8_t data[2] = {};
    for (int area = 0; area < 4; ++area) {
        // The table's -1 equals no area, so such families must leave every address alone.
        const bool read = area == GetParam().readToggledArea;
        const bool write = area == GetParam().writeToggledArea;
        for (std::int32_t start : {0x100, 0x101, 0, 0x7FFFFFFF}) {
            // Bit 0 flipped by arithmetic: 0x100 becomes 0x101, and 0x101 becomes 0x100. The
            // largest value is odd and goes down to 0x7FFFFFFE, so nothing overflows.
            const std::int32_t toggled = start % 2 == 0 ? start + 1 : start - 1;
            std::int32_t address = start;
            family->AdjustReadAddress(area, address, data, 2);
            EXPECT_EQ(address, read ? toggled : start) << "read, area " << area;
            address = start;
            family->AdjustWriteAddress(area, address, 8);
            EXPECT_EQ(address, write ? toggled : start) << "write, area " << area;
        }
    }
}

// A start address alone does not count as EEPROM; a nonzero end does. The description changes
// after the family was created, so the answer must come from the current state, not from a copy
// taken at creation.
TEST_P(FamilyRules, AnswersEepromFromItsEnd) {
    EXPECT_EQ(family->HasEeprom(), 0);
    state.deviceInfo->eepromStart = 0x10;
    EXPECT_EQ(family->HasEeprom(), 0);
    state.deviceInfo->eepromEnd = 0x1F;
    EXPECT_EQ(family->HasEeprom(), 1);
}

// Each half sets one of the two fields and clears the other, so a family that looks at the wrong
// field fails both. With start 0 and end 7, family 0 answers 0 and the others 1.
TEST_P(FamilyRules, AnswersIdLocationsFromEndOrFromStartForFamily0) {
    const bool byStart = GetParam().familyCode == 0;
    state.deviceInfo->idStart = 0;
    state.deviceInfo->idEnd = 7;
    EXPECT_EQ(family->HasIdMemory(), byStart ? 0 : 1);
    state.deviceInfo->idStart = 0x200;
    state.deviceInfo->idEnd = 0;
    EXPECT_EQ(family->HasIdMemory(), byStart ? 1 : 0);
}

TEST_P(FamilyRules, OffersEraseOptionsOnlyWithOptionFlagAndWithoutQtvName) {
    struct Case {
        std::int32_t flag;
        const char* name;
        int expected;
    };
    // The name rule is a case-sensitive prefix: "QTV" itself is excluded, while "QT" is too short,
    // "qtv176" has the wrong case and "XQTV" has the letters in the wrong place. Without the flag
    // the name makes no difference.
    const Case cases[] = {
        {0, "KV176-32K", 0}, {1, "KV176-32K", 1}, {1, "QTV176", 0}, {1, "QTV", 0},
        {0, "QTV176", 0},    {1, "QT", 1},        {1, "qtv176", 1}, {1, "XQTV", 1},
    };
    for (const Case& c : cases) {
        state.deviceInfo->processorOptionFlag = c.flag;
        std::strcpy(state.deviceName, c.name);
        EXPECT_EQ(family->EraseOptionsAvailable(), c.expected) << c.flag << " " << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, FamilyRules, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& p) {
                             const std::int32_t code = p.param.familyCode;
                             // A hyphen is not allowed in a test name, so -1 becomes "minus1".
                             return code < 0 ? std::string("minus") + std::to_string(-code)
                                             : "code" + std::to_string(code);
                         });

}  // namespace
