/*
 * Checks how the Memory Ranges page loads ProgrammerState into its controls and writes it back on
 * Apply. A typical test sets up the state, opens the page, clicks or types as a user would,
 * applies, and then compares the state, the fields and the host's messages. Device facts must be
 * in place before the page is opened, because that is when values are corrected and controls are
 * enabled or disabled. Tests that loop over cases share one fixture, so they restore the state and
 * close the sheet in each round.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/page_ids.h"
#include "tests/pages/page_fixture.h"

namespace pages_test {
namespace {

using MemoryRangesPageTest = PagesTest;

// These texts are compared in full, line breaks included. The limits 7fe and 0 match the program
// memory that DescribeDevice sets up, so another device would need other texts.
const char kAlignedOn8[] = "\nAddresses must be aligned on a(n) 8 byte boundary\n";
const char kEndBeforeStart[] = "\nEnd address must be greater than start address\n";
const char kEndLimit[] = "\nEnd Address must not be greater than 7fe\n";
const char kStartLimit[] = "\nStart Address must not be less than 0\n";
const char kNotHex[] = "\nAddresses must be hexadecimal numbers\n";

// Stored range 0..7FE of a program memory 0..7FE; fields typed, then applied.
TEST_F(MemoryRangesPageTest, RangeCheckStoresOrRejectsWithItsMessage) {
    struct Case {
        const char* start;
        const char* end;
        int alignment;
        int programUnavailable;
        const char* message;  // "" when none
        std::int32_t storedStart, storedEnd;
        const char* startField;  // what the fields show afterwards
        const char* endField;
    };
    // The text has 30 characters, so the last 0 is cut off. What remains is 28 zeros and a 1,
    // which reads as 1 and fails the alignment on 8; read whole, it would be 0x10 and pass.
    const std::string longStart = std::string(28, '0') + "10";  // read as its first 29 chars
    // The end address is inclusive, so alignment is judged on the address after it: 2F + 1 = 0x30
    // is a multiple of 8, 2E + 1 = 0x2F is not. 7FE passes as the last address of program memory
    // although 7FF is not a multiple. An alignment or order error puts both fields back, while a
    // limit or a text that is not hexadecimal puts back only the field at fault. An accepted field
    // keeps the user's spelling, as in " 0x10". Equal addresses are accepted as a range of one.
    const Case cases[] = {
        {"10", "2F", 8, 0, "", 0x10, 0x2F, "10", "2F"},
        {"10", "2E", 8, 0, kAlignedOn8, 0, 0x7FE, "0", "7fe"},
        {"8", "7FE", 8, 0, "", 8, 0x7FE, "8", "7FE"},
        {"9", "7FE", 8, 0, kAlignedOn8, 0, 0x7FE, "0", "7fe"},
        {"100", "ff", 1, 0, kEndBeforeStart, 0, 0x7FE, "0", "7fe"},
        {"100", "100", 1, 0, "", 0x100, 0x100, "100", "100"},
        {"10", "7FF", 1, 0, kEndLimit, 0, 0x7FE, "10", "7fe"},
        {"-8", "2f", 8, 0, kStartLimit, 0, 0x7FE, "0", "2f"},
        {" 0x10", "2fz", 8, 0, "", 0x10, 0x2F, " 0x10", "2fz"},
        {longStart.c_str(), "2f", 8, 0, kAlignedOn8, 0, 0x7FE, "0", "7fe"},
        {"", "7f", 8, 0, kNotHex, 0, 0x7FE, "0", "7f"},
        {"10", "zz", 8, 0, kNotHex, 0, 0x7FE, "10", "7fe"},
        {"x", "-", 8, 0, kNotHex, 0, 0x7FE, "0", "7fe"},
        // Program memory that cannot be programmed: an unaligned range is silently kept out,
        // even one that runs to the last address; an aligned one is stored.
        {"10", "2E", 8, 1, "", 0, 0x7FE, "10", "2E"},
        {"8", "7FE", 8, 1, "", 0, 0x7FE, "8", "7FE"},
        {"10", "2F", 8, 1, "", 0x10, 0x2F, "10", "2F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("start \"") + c.start + "\", end \"" + c.end + "\"");
        host.messages.clear();
        // An accepted row changes the stored range, so it is put back to 0..7FE; the rejected rows
        // expect to find it there.
        state.rangeStart = 0;
        state.rangeEnd = 0x7FE;
        state.deviceInfo->rangeAlignment = c.alignment;
        state.programUnavailable = c.programUnavailable;
        IKnSettingsPage* page = OpenMemoryRanges();
        if (c.programUnavailable == 1) {
            // The address fields start disabled; any click re-enables them while Program
            // Memory is checked.
            ASSERT_FALSE(Enabled(page, IDC_RANGE_START));
            Click(page, IDC_CONFIG_BITS);
        }
        Type(page, IDC_RANGE_START, c.start);
        Type(page, IDC_RANGE_END, c.end);
        Apply(page);
        EXPECT_EQ(state.rangeStart, c.storedStart);
        EXPECT_EQ(state.rangeEnd, c.storedEnd);
        // Comparing whole lists also catches a second message, for example when both fields are
        // unreadable and just one complaint is due.
        const std::vector<std::string> expected =
            c.message[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.message};
        EXPECT_EQ(host.messages, expected);
        EXPECT_EQ(TextOf(page, IDC_RANGE_START), c.startField);
        EXPECT_EQ(TextOf(page, IDC_RANGE_END), c.endField);
        services.CloseSheet();
    }
}

TEST_F(MemoryRangesPageTest, LoadShowsTheStoredRangeInLowerCaseHex) {
    state.rangeStart = 0xA0;
    state.rangeEnd = 0x7BF;
    IKnSettingsPage* page = OpenMemoryRanges();
    EXPECT_EQ(TextOf(page, IDC_RANGE_START), "a0");
    EXPECT_EQ(TextOf(page, IDC_RANGE_END), "7bf");
}

TEST_F(MemoryRangesPageTest, ResetAddressesThenApplyStoresTheFullUnalignedRange) {
    state.rangeStart = 0x10;
    state.rangeEnd = 0x2F;
    IKnSettingsPage* page = OpenMemoryRanges();
    // The typed 40 differs from both the stored 10 and the expected 0, so the reset is seen to
    // replace what the user typed.
    Type(page, IDC_RANGE_START, "40");
    Click(page, IDC_RESET_ADDRESSES);
    EXPECT_EQ(TextOf(page, IDC_RANGE_START), "0");
    EXPECT_EQ(TextOf(page, IDC_RANGE_END), "7fe");
    Apply(page);
    EXPECT_EQ(state.rangeStart, 0);
    EXPECT_EQ(state.rangeEnd, 0x7FE);
    // The range 0..7FE is not a multiple of 8 long, yet it is stored with no complaint because it
    // ends at the last address.
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(MemoryRangesPageTest, EachBoxStoresIntoItsOwnField) {
    struct Case {
        int id;
        // A pointer to member lets one loop read whichever field belongs to the box.
        std::int32_t ProgrammerState::*field;
    };
    const Case cases[] = {{IDC_PROGRAM_MEMORY, &ProgrammerState::programSelected},
                          {IDC_CONFIG_BITS, &ProgrammerState::configSelected},
                          {IDC_ID_LOCATION, &ProgrammerState::idSelected},
                          {IDC_EEPROM_DATA, &ProgrammerState::eepromSelected}};
    for (const Case& c : cases) {
        // Sets the four fields back to 1, so the single click below clears one of them and the
        // others must stay 1.
        DescribeDevice(state);
        IKnSettingsPage* page = OpenMemoryRanges();
        Click(page, c.id);
        Apply(page);
        // All four fields are read after each click, so a box wired to a neighbour's field fails
        // twice: its own stays 1 and the neighbour's drops to 0.
        for (const Case& other : cases) {
            EXPECT_EQ(state.*other.field, other.id == c.id ? 0 : 1)
                << "clicked " << c.id << ", field of " << other.id;
        }
        services.CloseSheet();
    }
}

TEST_F(MemoryRangesPageTest, HiddenChoicesAreLoadedAndStoredBack) {
    state.testSelected = 1;
    state.calibrationSelected = 0;
    state.eraseAllBeforeProgram = 1;
    state.preserveEeprom = 0;
    IKnSettingsPage* page = OpenMemoryRanges();
    EXPECT_EQ(CheckOf(page, IDC_TEST_MEMORY), 1);
    EXPECT_EQ(CheckOf(page, IDC_ERASE_ALL), 1);
    EXPECT_EQ(CheckOf(page, IDC_PRESERVE_EEPROM), 0);
    // The state is turned to the opposite of what the page loaded. Apply must then bring back 1,
    // 0, 1, 0, which shows that the page writes its own copy even for choices the user cannot see.
    state.testSelected = state.eraseAllBeforeProgram = 0;
    state.calibrationSelected = state.preserveEeprom = 1;
    Apply(page);
    EXPECT_EQ(state.testSelected, 1);
    EXPECT_EQ(state.calibrationSelected, 0);
    EXPECT_EQ(state.eraseAllBeforeProgram, 1);
    EXPECT_EQ(state.preserveEeprom, 0);
}

TEST_F(MemoryRangesPageTest, AreaChoicesAreStoredEvenWhenTheRangeIsRejected) {
    IKnSettingsPage* page = OpenMemoryRanges();
    Click(page, IDC_CONFIG_BITS);
    // 800 lies beyond the last address 7FE, so the range is refused with one message, while the
    // cleared configuration box is still stored.
    Type(page, IDC_RANGE_END, "800");
    Apply(page);
    EXPECT_EQ(state.configSelected, 0);
    EXPECT_EQ(state.rangeEnd, 0x7FE);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(MemoryRangesPageTest, CalibrationFollowsProgramMemoryOnlyWithACalibrationWord) {
    struct Case {
        std::int32_t calibrationAddress;
        int calibrationAfterUncheck;
    };
    // A calibration address of 0 stands for a device without a calibration word. With 7FF,
    // unchecking program memory takes calibration from 1 to 0; with 0 it stays at 1.
    for (const Case& c : {Case{0x7FF, 0}, Case{0, 1}}) {
        DescribeDevice(state);
        state.deviceInfo->calibrationAddress = c.calibrationAddress;
        state.calibrationSelected = 1;
        IKnSettingsPage* page = OpenMemoryRanges();
        Click(page, IDC_PROGRAM_MEMORY);
        EXPECT_EQ(CheckOf(page, IDC_PROGRAM_MEMORY), 0);
        EXPECT_EQ(CheckOf(page, IDC_CALIBRATION_MEMORY), c.calibrationAfterUncheck);
        for (int id : {IDC_RANGE_START, IDC_RANGE_END, IDC_RESET_ADDRESSES}) {
            EXPECT_FALSE(Enabled(page, id)) << id;
        }
        // Apply leaves the page open, so the same page can be clicked again below.
        Apply(page);
        EXPECT_EQ(state.programSelected, 0);
        EXPECT_EQ(state.calibrationSelected, c.calibrationAfterUncheck);

        Click(page, IDC_PROGRAM_MEMORY);
        EXPECT_TRUE(Enabled(page, IDC_RANGE_START));
        // In the first case calibration was cleared and is checked again along with program
        // memory; in the second it had stayed checked throughout.
        EXPECT_EQ(CheckOf(page, IDC_CALIBRATION_MEMORY), 1);
        services.CloseSheet();
    }
}

TEST_F(MemoryRangesPageTest, SelectionOutsideZeroToTwoIsResetAtLoad) {
    // Values below 0 and above 2 are both tried, among them 3, the first one past the legal range.
    state.programSelected = 5;
    state.configSelected = -1;
    state.idSelected = 3;
    state.eepromSelected = 2;  // a legal value: kept
    state.calibrationSelected = 7;
    state.testSelected = -5;
    state.eraseAllBeforeProgram = 9;
    state.preserveEeprom = 100;
    IKnSettingsPage* page = OpenMemoryRanges();
    // Nothing has been applied yet: opening the page already writes the corrected values into the
    // shared state.
    EXPECT_EQ(state.programSelected, 0);
    EXPECT_EQ(state.configSelected, 0);
    EXPECT_EQ(state.idSelected, 0);
    EXPECT_EQ(state.eepromSelected, 2);
    EXPECT_EQ(state.calibrationSelected, 0);
    EXPECT_EQ(state.testSelected, 0);
    EXPECT_EQ(state.eraseAllBeforeProgram, 0);
    EXPECT_EQ(state.preserveEeprom, 0);
    for (int id : {IDC_PROGRAM_MEMORY, IDC_CONFIG_BITS, IDC_ID_LOCATION, IDC_CALIBRATION_MEMORY,
                   IDC_TEST_MEMORY, IDC_ERASE_ALL, IDC_PRESERVE_EEPROM}) {
        EXPECT_EQ(CheckOf(page, id), 0) << id;
    }
    // The stored 2 must show as something other than unchecked; which check value it takes is left
    // open here.
    EXPECT_NE(CheckOf(page, IDC_EEPROM_DATA), 0);
    EXPECT_FALSE(Enabled(page, IDC_RANGE_START)) << "program memory not selected";
}

TEST_F(MemoryRangesPageTest, ChoicesTheDeviceLacksAreDisabled) {
    struct Case {
        const char* name;
        int familyCode;
        std::int32_t eepromEnd, idStart, idEnd, calibrationAddress;
        int programUnavailable, programSelected;
        std::vector<int> disabled;  // of 202..209, 226, 229
    };
    // Each row after the first takes away one thing and lists the controls that must go grey for
    // it. An end address of 0 marks missing EEPROM or ID locations. Without EEPROM, the choice to
    // preserve it is disabled as well.
    const Case cases[] = {
        {"everything", 128, 0xFF, 0x2000, 0x2007, 0x7FF, 0, 1, {}},
        {"no EEPROM", 128, 0, 0x2000, 0x2007, 0x7FF, 0, 1, {IDC_EEPROM_DATA, IDC_PRESERVE_EEPROM}},
        {"no ID locations", 128, 0xFF, 0x2000, 0, 0x7FF, 0, 1, {IDC_ID_LOCATION}},
        {"family reports no ID", 0, 0xFF, 0, 0x2007, 0x7FF, 0, 1, {IDC_ID_LOCATION}},
        {"no calibration word", 128, 0xFF, 0x2000, 0x2007, 0, 0, 1, {IDC_CALIBRATION_MEMORY}},
        {"program memory unavailable",
         128,
         0xFF,
         0x2000,
         0x2007,
         0x7FF,
         1,
         1,
         {IDC_PROGRAM_MEMORY, IDC_RANGE_START, IDC_RANGE_END, IDC_RESET_ADDRESSES}},
        {"program memory not chosen",
         128,
         0xFF,
         0x2000,
         0x2007,
         0x7FF,
         0,
         0,
         {IDC_RANGE_START, IDC_RANGE_END, IDC_RESET_ADDRESSES}},
    };
    const int ids[] = {IDC_RANGE_START,        IDC_RANGE_END,   IDC_PROGRAM_MEMORY,
                       IDC_CONFIG_BITS,        IDC_ID_LOCATION, IDC_EEPROM_DATA,
                       IDC_CALIBRATION_MEMORY, IDC_TEST_MEMORY, IDC_PRESERVE_EEPROM,
                       IDC_RESET_ADDRESSES,    IDC_ERASE_ALL};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the fields that an earlier row changed and this one does not set, before the
        // row's own values are written.
        DescribeDevice(state);
        DeviceInfo& info = *state.deviceInfo;
        info.familyCode = c.familyCode;
        info.eepromEnd = c.eepromEnd;
        info.idStart = c.idStart;
        info.idEnd = c.idEnd;
        info.calibrationAddress = c.calibrationAddress;
        state.programUnavailable = c.programUnavailable;
        state.programSelected = c.programSelected;
        // The constructor made the family for the default device, so it is made again from this
        // row's values. This must happen while no page is open, because Context hands pages a raw
        // pointer to the family.
        family = CreateDeviceFamily(state);
        IKnSettingsPage* page = OpenMemoryRanges();
        // Checking the whole list, not just the row's entries, also catches a control that is
        // disabled without cause.
        for (int id : ids) {
            bool expectDisabled = false;
            for (int d : c.disabled) expectDisabled = expectDisabled || d == id;
            EXPECT_EQ(Enabled(page, id), !expectDisabled) << id;
        }
        services.CloseSheet();
    }
}

TEST_F(MemoryRangesPageTest, HiddenChoicesAreNeverShown) {
    struct Case {
        int processorOptionFlag;
        const char* deviceName;
    };
    // The device has a calibration word in all three rows, so the calibration box stays hidden
    // even where there is something to calibrate.
    for (const Case& c : {Case{1, "VR18F452"}, Case{0, "VR18F452"}, Case{1, "QTV100"}}) {
        DescribeDevice(state);
        state.deviceInfo->processorOptionFlag = c.processorOptionFlag;
        state.deviceInfo->calibrationAddress = 0x7FF;
        std::snprintf(state.deviceName, sizeof state.deviceName, "%s", c.deviceName);
        IKnSettingsPage* page = OpenMemoryRanges();
        // Everything a user can do on the page.
        for (int id : {IDC_PROGRAM_MEMORY, IDC_PROGRAM_MEMORY, IDC_CONFIG_BITS, IDC_ID_LOCATION,
                       IDC_EEPROM_DATA, IDC_RESET_ADDRESSES}) {
            // Program memory comes twice in the list so that it ends up checked again; left
            // unchecked, it would disable the reset button and the start field used next.
            Click(page, id);
        }
        Type(page, IDC_RANGE_START, "10");
        Apply(page);
        for (int id :
             {IDC_CALIBRATION_MEMORY, IDC_TEST_MEMORY, IDC_ERASE_ALL, IDC_PRESERVE_EEPROM}) {
            EXPECT_FALSE(Shown(page, id)) << c.deviceName << " " << id;
            // A hidden box must also refuse a click, or a caller could change a choice that the
            // user never sees.
            EXPECT_EQ(page->Click(id), E_FAIL) << id;
        }
        services.CloseSheet();
    }
}

TEST_F(MemoryRangesPageTest, OpenedDuringAnOperationTheDevicesChoicesAreDisabled) {
    // With a calibration word present, the calibration box can be disabled only because of the
    // running operation.
    state.deviceInfo->calibrationAddress = 0x7FF;
    // Set before the page opens, since this test is about the state the controls start in; the
    // next test sets it after the edits.
    state.busy = 1;
    IKnSettingsPage* page = OpenMemoryRanges();
    for (int id :
         {IDC_RANGE_START, IDC_RANGE_END, IDC_RESET_ADDRESSES, IDC_PROGRAM_MEMORY, IDC_CONFIG_BITS,
          IDC_EEPROM_DATA, IDC_PRESERVE_EEPROM, IDC_ID_LOCATION, IDC_CALIBRATION_MEMORY}) {
        EXPECT_FALSE(Enabled(page, id)) << id;
    }
    // Left as they are.
    EXPECT_TRUE(Enabled(page, IDC_TEST_MEMORY));
    EXPECT_TRUE(Enabled(page, IDC_ERASE_ALL));
    // A disabled field answers E_FAIL, the same code as a hidden button.
    EXPECT_EQ(page->SetText(IDC_RANGE_START, nullptr), E_FAIL);
}

TEST_F(MemoryRangesPageTest, ApplyDuringAnOperationChangesNothing) {
    IKnSettingsPage* page = OpenMemoryRanges();
    Click(page, IDC_CONFIG_BITS);
    Click(page, IDC_EEPROM_DATA);
    Type(page, IDC_RANGE_START, "10");
    // 7FF is past the last address, so an ordinary Apply would report it and put 7fe back in the
    // field.
    Type(page, IDC_RANGE_END, "7FF");
    state.busy = 1;
    // The page still reports success to the sheet, as the Apply helper checks; the edits are just
    // not stored.
    Apply(page);
    EXPECT_EQ(state.configSelected, 1);
    EXPECT_EQ(state.eepromSelected, 1);
    EXPECT_EQ(state.rangeStart, 0);
    EXPECT_EQ(state.rangeEnd, 0x7FE);
    EXPECT_TRUE(host.messages.empty());
    // The typed text is still there, so the range check did not run and the user's edits are not
    // lost.
    EXPECT_EQ(TextOf(page, IDC_RANGE_END), "7FF");
}

}  // namespace
}  // namespace pages_test
