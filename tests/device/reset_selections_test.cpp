// Default choices for a device, on a state block whose description is set by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "device/device_family.h"
#include "device/programmer_state.h"

namespace {

// A null database is a legal argument: the state still owns a description, so callers can fill it
// in by hand as the cases below do. The alignment starts at 1 and not 0, which makes each address
// a valid boundary and keeps it usable as a divisor.
TEST(ProgrammerStateConstruction, WithoutDatabaseGivesAnEmptyDescription) {
    ProgrammerState state(nullptr);
    ASSERT_NE(state.deviceInfo, nullptr);
    EXPECT_EQ(state.deviceInfo->programEnd, 0);
    EXPECT_EQ(state.deviceInfo->familyCode, 0);
    EXPECT_EQ(state.deviceInfo->rangeAlignment, 1);
    EXPECT_EQ(state.deviceInfo->database, nullptr);
    EXPECT_EQ(state.eraseAllBeforeProgram, 1);
    EXPECT_EQ(state.preserveEeprom, 0);
    EXPECT_EQ(state.programSelected, 0);
    EXPECT_STREQ(state.deviceName, "");
}

// The columns are positional: first what is put into the state, then what ResetSelections must
// leave there. A selection of 2 stands for the indeterminate state.
struct ResetCase {
    const char* what;
    std::int32_t familyCode;
    std::int32_t programUnavailable, programSelectedBefore;
    std::int32_t eepromEnd, idStart, idEnd, calibrationAddress, processorOptionFlag;
    const char* name;
    // expected
    std::int32_t program, eeprom, id, calibration, eraseAll, preserve, answer;
};

// Program memory is switched on unless it is unavailable, in which case the earlier value stays,
// be it 0 or 2. Family 0 needs an ID area that starts above 0: 0 to 7 gives no selection, 0x200 to
// 0x207 does. The last two cases answer 0 for different reasons, a missing option flag and a name
// beginning with QTV.
const ResetCase kCases[] = {
    {"plain", 128, 0, 0, 0x7F, 0x200, 0x207, 0, 1, "KV128", 1, 1, 1, 0, 1, 1, 1},
    {"unavailable keeps off", 128, 1, 0, 0, 0, 0, 0, 1, "KV128", 0, 0, 0, 0, 1, 1, 1},
    {"unavailable keeps indeterminate", 128, 1, 2, 0, 0, 0, 0, 1, "KV128", 2, 0, 0, 0, 1, 1, 1},
    {"calibration word", 128, 0, 0, 0, 0, 0, 0x3FF, 1, "KV128", 1, 0, 0, 1, 1, 1, 1},
    {"family 0 ID from 0", 0, 0, 0, 0, 0, 7, 0, 1, "KD24", 1, 0, 0, 0, 1, 1, 1},
    {"family 0 ID from 0x200", 0, 0, 0, 0, 0x200, 0x207, 0, 1, "KD24", 1, 0, 1, 0, 1, 1, 1},
    {"no option flag", 176, 0, 0, 0xFF, 0, 0, 0, 0, "KV176", 1, 1, 0, 0, 0, 0, 0},
    {"QTV name", 176, 0, 0, 0xFF, 0, 0, 0, 1, "QTV176", 1, 1, 0, 0, 0, 0, 0},
};

class ResetSelections : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetSelections, RestoresTheDefaultsForTheDevice) {
    const ResetCase& c = GetParam();
    ProgrammerState state(nullptr);
    DeviceInfo& info = *state.deviceInfo;
    info.familyCode = c.familyCode;
    // Differs from the stale range end set below, so the check on rangeEnd proves that the value
    // was taken from the description.
    info.programEnd = 0x3FFE;
    info.eepromEnd = c.eepromEnd;
    info.idStart = c.idStart;
    info.idEnd = c.idEnd;
    info.calibrationAddress = c.calibrationAddress;
    info.processorOptionFlag = c.processorOptionFlag;
    // Without a database the name is empty, so it is written straight into the state's buffer and
    // must fit there. It has to be in place before the reset, whose answer depends on it.
    std::strcpy(state.deviceName, c.name);
    state.programUnavailable = c.programUnavailable;
    state.programSelected = c.programSelectedBefore;
    // Choices left over from before: every one that the defaults cover must be rewritten.
    state.eepromSelected = 1;
    state.idSelected = 1;
    state.calibrationSelected = 1;
    state.configSelected = 0;
    // Not covered by the defaults: the value 2 must still be there after the reset.
    state.testSelected = 2;
    // Set to 1 to tell keeping from clearing: it stays 1 where the answer is 1, and drops to 0
    // where the answer is 0.
    state.preserveEeprom = 1;
    state.rangeStart = 0x100;
    state.rangeEnd = 0x1FF;

    // Comes after the family code is set, because the code decides which class is created.
    const auto family = CreateDeviceFamily(state);
    EXPECT_EQ(state.ResetSelections(*family), c.answer);
    EXPECT_EQ(state.programSelected, c.program);
    EXPECT_EQ(state.configSelected, 1);
    EXPECT_EQ(state.eepromSelected, c.eeprom);
    EXPECT_EQ(state.idSelected, c.id);
    EXPECT_EQ(state.calibrationSelected, c.calibration);
    EXPECT_EQ(state.testSelected, 2);
    EXPECT_EQ(state.rangeStart, 0);
    EXPECT_EQ(state.rangeEnd, 0x3FFE);
    EXPECT_EQ(state.eraseAllBeforeProgram, c.eraseAll);
    EXPECT_EQ(state.preserveEeprom, c.preserve);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResetSelections, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResetCase>& p) {
                             // The descriptions contain spaces, which test names may not, so "QTV
                             // name" turns into QTV_name.
                             std::string name = p.param.what;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
