/*
 * Operates the communications settings page by control id and checks what reaches the shared
 * state, the line's baud rate, the recorded port writes and the message boxes. State is set up
 * before the page is opened, because the page takes its initial checks, selection and enabling
 * from it. A baud selection takes effect at once, while a port click stays pending in the page
 * until Apply, and several tests rest on that difference. Tests that open pages in a loop close
 * the sheet at the end of a pass, so the next one starts with no page held.
 */
#include <gtest/gtest.h>

#include <vector>

#include "resources/page_ids.h"
#include "tests/pages/page_fixture.h"

namespace pages_test {
namespace {

// The order matches comPortIndex 0 to 4, but the test only walks the array; the expected button
// comes from its case table.
constexpr int kPortButtons[] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_USB};

// Compared for equality with the recorded box, so the three line breaks and the punctuation count
// too.
const char kWarningText[] =
    "When switching between RS232 and USB communication the programmer\n"
    "will be disabled. Cycle power on the programmer before re-enabling.\n"
    "After powering up the programmer, it may take several seconds before\n"
    "KORVAN will be able to connect to the programmer using USB.";

using CommunicationsPageTest = PagesTest;

TEST_F(CommunicationsPageTest, ChecksExactlyTheButtonOfTheStoredPort) {
    struct Case {
        int comPortIndex;
        int checkedButton;  // 0: none
    };
    // Both sides of the valid range are covered: -1 and 5 must leave all five buttons unchecked
    // instead of falling back to COM 1.
    const Case cases[] = {{0, IDC_COM1}, {1, IDC_COM2}, {2, IDC_COM3}, {3, IDC_COM4},
                          {4, IDC_USB},  {-1, 0},       {5, 0}};
    for (const Case& c : cases) {
        state.comPortIndex = c.comPortIndex;
        IKnSettingsPage* page = OpenCommunications();
        for (int button : kPortButtons) {
            EXPECT_EQ(CheckOf(page, button), button == c.checkedButton ? 1 : 0)
                << "index " << c.comPortIndex << ", button " << button;
        }
        services.CloseSheet();
    }
}

TEST_F(CommunicationsPageTest, BaudListHoldsTheFiveRatesAndSelectsTheCurrentOne) {
    struct Case {
        std::int32_t baudRate;
        int selection;
        const char* text;
    };
    const Case cases[] = {{4800, 0, "4800"},   {9600, 1, "9600"},   {19200, 2, "19200"},
                          {56000, 3, "56000"}, {57600, 4, "57600"}, {115200, -1, ""}};
    for (const Case& c : cases) {
        SetLineBaudRate(c.baudRate);
        IKnSettingsPage* page = OpenCommunications();
        // Neither an index nor the -1 for no selection, so a call that succeeds without writing
        // its result still fails the next check.
        std::int32_t selection = -2;
        EXPECT_EQ(page->GetSelection(IDC_BAUD_LIST, &selection), S_OK);
        EXPECT_EQ(selection, c.selection) << c.baudRate;
        EXPECT_EQ(TextOf(page, IDC_BAUD_LIST), c.text);
        // Index 5 is one past the last rate; its refusal shows that the list ends after 57600.
        EXPECT_EQ(page->SelectItem(IDC_BAUD_LIST, 5), E_INVALIDARG) << "a sixth entry";
        services.CloseSheet();
    }
}

TEST_F(CommunicationsPageTest, SelectedBaudRateTakesEffectAtOnce) {
    const std::int32_t values[] = {4800, 9600, 19200, 56000, 57600};
    IKnSettingsPage* page = OpenCommunications();
    // Going down from 57600 makes every step a real change: the fixture starts at 9600, which is
    // reached again only after 19200.
    for (int index = 4; index >= 0; --index) {
        Select(page, IDC_BAUD_LIST, index);
        EXPECT_EQ(LineBaudRate(), values[index]);
    }
    // Nothing was applied, so the new rate must not have caused a write of the settings.
    EXPECT_TRUE(host.writtenPorts.empty());
}

TEST_F(CommunicationsPageTest, CancelKeepsTheBaudRateButNotTheClickedPort) {
    IKnSettingsPage* page = OpenCommunications();
    Select(page, IDC_BAUD_LIST, 4);
    Click(page, IDC_COM3);
    EXPECT_EQ(page->Cancel(), S_OK);
    // Closing before the checks also proves that destroying the page does not store the pending
    // COM 3 click.
    services.CloseSheet();
    EXPECT_EQ(LineBaudRate(), 57600);
    EXPECT_EQ(state.comPortIndex, 0);
    EXPECT_TRUE(host.writtenPorts.empty());
}

TEST_F(CommunicationsPageTest, PortClickWithoutListSelectionSetsTheListErrorValue) {
    SetLineBaudRate(115200);  // none of the entries
    IKnSettingsPage* page = OpenCommunications();
    // A port click also sets the baud rate from the list's selection; with no entry selected that
    // value is -1, which replaces 115200.
    Click(page, IDC_COM2);
    EXPECT_EQ(LineBaudRate(), -1);

    // Typing into the list's edit field also leaves no entry selected.
    Select(page, IDC_BAUD_LIST, 2);
    Type(page, IDC_BAUD_LIST, "38400");
    EXPECT_EQ(LineBaudRate(), 19200) << "typing alone changes nothing";
    // The 19200 selected above survived the typing, but this click reads the list again and finds
    // no selection.
    Click(page, IDC_COM1);
    EXPECT_EQ(LineBaudRate(), -1);
}

TEST_F(CommunicationsPageTest, ApplyStoresThePortWritesTheSettingsAndWarnsOnCrossingUsb) {
    struct Case {
        const char* name;
        int comPortIndex;
        std::vector<int> steps;  // button ids to click; 0 applies
        int expectedIndex;
        std::vector<int> expectedWrites;
        int expectedWarnings;
        int expectedUsbMode;
    };
    // In "back from USB warns again", the first apply writes 4 and warns as the mode goes from 0
    // to 1, then the second writes 0 and warns as it returns to 0. Clicking COM 2 before any
    // apply, with index 4 stored, gives no warning because the mode never left 0.
    const Case cases[] = {
        {"COM 2 from COM 1", 0, {IDC_COM2, 0}, 1, {1}, 0, 0},
        {"unchanged port still written", 2, {0}, 2, {2}, 0, 0},
        {"first USB apply warns", 4, {0}, 4, {4}, 1, 1},
        {"second USB apply does not", 4, {0, 0}, 4, {4, 4}, 1, 1},
        {"back from USB warns again", 4, {0, IDC_COM1, 0}, 0, {4, 0}, 2, 0},
        {"a COM port replaces the hidden USB choice", 4, {IDC_COM2, 0}, 1, {1}, 0, 0},
        {"last of two clicks counts", 0, {IDC_COM4, IDC_COM3, 0}, 2, {2}, 0, 0},
        {"no button checked stores -1", 7, {0}, -1, {-1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders outlive the pages of this loop, so earlier cases would otherwise add to
        // the counts.
        host.writtenPorts.clear();
        services.boxes.clear();
        state.comPortIndex = c.comPortIndex;
        state.usbMode = 1;  // the new page object starts from 0 whatever was there
        IKnSettingsPage* page = OpenCommunications();
        for (int step : c.steps) {
            if (step == 0) {
                Apply(page);
            } else {
                Click(page, step);
            }
        }
        EXPECT_EQ(state.comPortIndex, c.expectedIndex);
        EXPECT_EQ(host.writtenPorts, c.expectedWrites);
        EXPECT_EQ(static_cast<int>(services.boxes.size()), c.expectedWarnings);
        EXPECT_EQ(state.usbMode, c.expectedUsbMode);
        services.CloseSheet();
    }
}

TEST_F(CommunicationsPageTest, UsbWarningIsATaskModalOkBox) {
    state.comPortIndex = 4;
    Apply(OpenCommunications());
    // Fatal on failure, since the lines below index the first box.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "RS232/USB Warning");
    EXPECT_EQ(services.boxes[0].text, kWarningText);
    EXPECT_EQ(services.boxes[0].style, 0x2000u) << "MB_TASKMODAL | MB_OK, no icon";
}

TEST_F(CommunicationsPageTest, OpenedDuringAnOperationEverythingIsDisabledAndApplyWritesNothing) {
    // Set before opening, so the page has to come up locked without a call to DisablePortControls.
    state.busy = 1;
    state.comPortIndex = 1;
    IKnSettingsPage* page = OpenCommunications();
    for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_USB, IDC_BAUD_LIST}) {
        EXPECT_FALSE(Enabled(page, id)) << id;
    }
    // Called directly because the Click and Select helpers expect S_OK.
    EXPECT_EQ(page->Click(IDC_COM3), E_FAIL);
    EXPECT_EQ(page->SelectItem(IDC_BAUD_LIST, 0), E_FAIL);
    // The page still accepts the apply with result 0; it just stores nothing.
    Apply(page);
    EXPECT_EQ(state.comPortIndex, 1);
    EXPECT_TRUE(host.writtenPorts.empty());
    // The fixture's rate; had the refused selection of entry 0 gone through, this would be 4800.
    EXPECT_EQ(LineBaudRate(), 9600);
}

TEST_F(CommunicationsPageTest, LockAndUnlockAroundAnOperationLeaveUsbDisabled) {
    IKnSettingsPage* page = OpenCommunications();
    Click(page, IDC_COM3);  // chosen before the operation starts, applied while it runs

    state.busy = 1;
    pages::DisablePortControls(communications);
    for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_USB, IDC_BAUD_LIST}) {
        EXPECT_FALSE(Enabled(page, id)) << id;
    }
    // Accepted but without effect while busy, and the pending COM 3 choice is kept for later.
    Apply(page);
    EXPECT_EQ(state.comPortIndex, 0);
    EXPECT_TRUE(host.writtenPorts.empty());

    state.busy = 0;
    pages::EnablePortControls(communications);
    for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_BAUD_LIST}) {
        EXPECT_TRUE(Enabled(page, id)) << id;
    }
    // Unlocking gives back the COM buttons and the list, but the hidden USB button stays disabled.
    EXPECT_FALSE(Enabled(page, IDC_USB));
    EXPECT_FALSE(Shown(page, IDC_USB));
    // No new click is needed: the choice made before the lock is stored now, as index 2.
    Apply(page);
    EXPECT_EQ(state.comPortIndex, 2);
}

TEST_F(CommunicationsPageTest, LockBeforeTheDialogExistsDoesNothing) {
    HPROPSHEETPAGE handle = nullptr;
    // Created by hand because OpenCommunications would realise the page at once, leaving no moment
    // before its dialog exists.
    communications = pages::CreateCommunicationsPage(Context(), &handle);
    ASSERT_NE(communications, nullptr);
    pages::DisablePortControls(communications);
    auto* page = static_cast<IKnSettingsPage*>(static_cast<void*>(handle));
    ASSERT_EQ(page->Realise(), S_OK);
    // The early lock is not remembered: the controls come up enabled when the page is realised.
    EXPECT_TRUE(Enabled(page, IDC_COM1));
    EXPECT_TRUE(Enabled(page, IDC_BAUD_LIST));
}

}  // namespace
}  // namespace pages_test
