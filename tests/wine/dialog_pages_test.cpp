// The settings pages as real property sheet pages over their dialog templates, in knqp.exe's
// hidden sheet, operated through their real controls. Needs a desktop: tests/wine/run.sh runs it
// under Xvfb.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "host/cli/console.h"
#include "host/ide/utf16.h"
#include "host/win32/box_watcher.h"
#include "host/win32/property_sheet.h"
#include "pages/property_pages.h"
#include "resources/page_ids.h"
#include "tests/pages/page_fixture.h"
#include "transport/baud_rate.h"

namespace {

using pages_test::RecordingPageHost;

// The stream is an update stream that was last written to, so it is flushed and repositioned
// before the first read. The rewind also means that a later call returns the whole text again, not
// only what was added.
std::string ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// The fixture owns everything a page points to, and a test drives it in a fixed order: set the
// state, call OpenSheet, call Realise on a page, then operate its controls and end with Ok or
// Cancel. Results are read from the state, from what the host recorded and from the text in err.
class DialogPages : public ::testing::Test {
  protected:
    DialogPages() {
        // The device has to be described first, because the family is created from the state that
        // this call fills.
        pages_test::DescribeDevice(state);
        family = CreateDeviceFamily(state);
        // The line rate belongs to no object of the fixture, so a rate chosen in one test would
        // carry over into the next. Each test therefore starts at 9600.
        SetLineBaudRate(9600);
    }
    ~DialogPages() override {
        // The sheet goes before the files are closed: its watcher writes through the console to
        // these files. Left to the member destructors, it would go only after this body had closed
        // them.
        sheet.reset();
        std::fclose(err);
        std::fclose(out);
    }

    // Both pages in a sheet, as AddPages hands them over; the dialog templates are this
    // program's own resources.
    void OpenSheet() {
        // Both pages share one link, which holds plain pointers to the fixture's host, state and
        // family. These must therefore outlive the sheet.
        const pages::PageContext context{
            std::make_shared<pages::PageLink>(pages::PageLink{&host, &state, family.get()}),
            nullptr, GetModuleHandleA(nullptr)};
        HPROPSHEETPAGE handles[2] = {};
        ASSERT_NE(pages::CreateCommunicationsPage(context, &handles[0]), nullptr);
        ASSERT_NE(pages::CreateMemoryRangesPage(context, &handles[1]), nullptr);
        std::string error;
        // The order of the handles decides the order of Pages(), from which the two page pointers
        // are taken by index below.
        sheet = knqp::MakePropertySheet({handles[0], handles[1]}, watcher, &error);
        ASSERT_NE(sheet, nullptr) << error;
        ASSERT_EQ(sheet->Pages().size(), 2u);
        // The fixture never calls Release on these pointers, and no test uses them after
        // sheet.reset().
        communications = sheet->Pages()[0];
        ranges = sheet->Pages()[1];
    }

    // The page hands out a string that the caller frees, so it is converted before CoTaskMemFree.
    // The check is an EXPECT because a fatal gtest assertion cannot stand in a function that
    // returns a value.
    static std::string Title(IKnSettingsPage* page) {
        OLECHAR* text = nullptr;
        EXPECT_EQ(page->GetTitle(&text), S_OK);
        std::string title = knqp::ToUtf8(text);
        CoTaskMemFree(text);
        return title;
    }
    static std::string Text(IKnSettingsPage* page, int id) {
        OLECHAR* text = nullptr;
        EXPECT_EQ(page->GetText(id, &text), S_OK);
        std::string value = knqp::ToUtf8(text);
        CoTaskMemFree(text);
        return value;
    }
    static HRESULT Type(IKnSettingsPage* page, int id, const std::string& text) {
        // char16_t and OLECHAR are distinct types even at the same width, so the text is copied
        // unit by unit into a writable buffer, which then needs its own terminating zero.
        std::u16string wide = knqp::ToUtf16(text);
        std::vector<OLECHAR> buffer(wide.begin(), wide.end());
        buffer.push_back(0);
        return page->SetText(id, buffer.data());
    }
    static int Check(IKnSettingsPage* page, int id) {
        // Neither checked nor unchecked, so a call that stores nothing cannot pass for a real
        // answer.
        std::int32_t check = -1;
        EXPECT_EQ(page->GetCheck(id, &check), S_OK);
        return check;
    }
    static bool Enabled(IKnSettingsPage* page, int id) {
        // An untouched -1 counts as enabled, so it also fails a test that expects a grey control.
        BOOL enabled = -1;
        EXPECT_EQ(page->IsEnabled(id, &enabled), S_OK);
        return enabled != 0;
    }
    static bool Shown(IKnSettingsPage* page, int id) {
        BOOL shown = -1;
        EXPECT_EQ(page->IsShown(id, &shown), S_OK);
        return shown != 0;
    }
    static int Selection(IKnSettingsPage* page, int id) {
        // Win32 lists use -1 for "nothing selected", so -2 marks a value that was never stored.
        std::int32_t index = -2;
        EXPECT_EQ(page->GetSelection(id, &index), S_OK);
        return index;
    }

    // Members are built in this order: the host needs the state, the console needs both files and
    // the watcher needs the console. Moving one above what it uses would hand over an object that
    // is not built yet.
    ProgrammerState state{nullptr};
    std::unique_ptr<DeviceFamily> family;
    RecordingPageHost host{&state};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    knqp::Console console{out, err, false};
    knqp::BoxWatcher watcher{console, false};
    std::unique_ptr<knqp::Sheet> sheet;
    IKnSettingsPage* communications = nullptr;
    IKnSettingsPage* ranges = nullptr;
};

TEST_F(DialogPages, TheSheetStaysHiddenHoldsBothPagesByTitleAndReleasesThemWhenItCloses) {
    OpenSheet();
    // #32770 is the window class of Windows dialogs, which a property sheet frame shares.
    // FindWindow finds hidden top-level windows too.
    HWND window = FindWindowA("#32770", "Programmer Settings");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(Title(communications), "Communications");
    EXPECT_EQ(Title(ranges), "Memory Ranges");
    ASSERT_EQ(ranges->Realise(), S_OK);
    sheet.reset();
    // The count includes the Communications page, on which this test never calls Realise.
    EXPECT_EQ(host.destroyedPages.size(), 2u);
}

TEST_F(DialogPages, CommunicationsShowsTheStoredPortAndRateWithUsbHidden) {
    // The index counts from 0, so 2 stands for COM3.
    state.comPortIndex = 2;
    SetLineBaudRate(19200);
    OpenSheet();
    ASSERT_EQ(communications->Realise(), S_OK);
    const int buttons[] = {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_USB};
    for (int id : buttons) EXPECT_EQ(Check(communications, id), id == IDC_COM3 ? 1 : 0) << id;
    EXPECT_FALSE(Shown(communications, IDC_USB));
    // A click on a hidden control is refused, as a user could not make it either.
    EXPECT_EQ(communications->Click(IDC_USB), E_FAIL);
    EXPECT_EQ(Selection(communications, IDC_BAUD_LIST), 2);
    EXPECT_EQ(Text(communications, IDC_BAUD_LIST), "19200");
}

TEST_F(DialogPages, TheRateTakesEffectAtOnceAndThePortOnlyOnOk) {
    state.comPortIndex = 0;
    OpenSheet();
    ASSERT_EQ(communications->Realise(), S_OK);
    ASSERT_EQ(communications->SelectItem(IDC_BAUD_LIST, 4), S_OK);
    EXPECT_EQ(LineBaudRate(), 57600);
    ASSERT_EQ(communications->Click(IDC_COM2), S_OK);
    EXPECT_EQ(Check(communications, IDC_COM2), 1);
    EXPECT_EQ(Check(communications, IDC_COM1), 0);
    // The click moved only the buttons; the state still names COM1 until Ok copies the choice.
    EXPECT_EQ(state.comPortIndex, 0);
    sheet->Ok();
    EXPECT_EQ(state.comPortIndex, 1);
    EXPECT_EQ(state.usbMode, 0);
    // One entry: a single Ok writes the port once.
    EXPECT_EQ(host.writtenPorts, std::vector<int>{1});
    // No notice: the choice stayed on the serial ports.
    EXPECT_EQ(ReadAll(err), "");
}

TEST_F(DialogPages, CancelKeepsThePortButNotTheRate) {
    state.comPortIndex = 0;
    OpenSheet();
    ASSERT_EQ(communications->Realise(), S_OK);
    ASSERT_EQ(communications->SelectItem(IDC_BAUD_LIST, 0), S_OK);
    ASSERT_EQ(communications->Click(IDC_COM4), S_OK);
    sheet->Cancel();
    EXPECT_EQ(state.comPortIndex, 0);
    // The constructor set 9600; picking entry 0 changed it to 4800 at once, and Cancel does not
    // bring the old rate back.
    EXPECT_EQ(LineBaudRate(), 4800);
    EXPECT_TRUE(host.writtenPorts.empty());
}

TEST_F(DialogPages, TheUsbChoiceFromTheSettingsFileShowsTheRs232UsbWarningOnOk) {
    // The hidden USB button refuses clicks, so the choice can only come from the stored index.
    state.comPortIndex = 4;
    OpenSheet();
    ASSERT_EQ(communications->Realise(), S_OK);
    EXPECT_EQ(Check(communications, IDC_USB), 1);
    // The watcher presses OK on the box; the apply then goes on.
    sheet->Ok();
    EXPECT_EQ(state.comPortIndex, 4);
    EXPECT_EQ(state.usbMode, 1);
    EXPECT_EQ(host.writtenPorts, std::vector<int>{4});
    // The watcher reports a box on the console's error stream, as title, colon and text.
    const std::string shown = ReadAll(err);
    EXPECT_NE(shown.find("RS232/USB Warning:\nWhen switching between RS232 and USB communication "
                         "the programmer\nwill be disabled."),
              std::string::npos)
        << shown;
}

TEST_F(DialogPages, DuringAnOperationThePortControlsAreGreyAndOkWritesNothing) {
    // Set before the sheet opens, so the pages find the operation already running.
    state.busy = 1;
    OpenSheet();
    ASSERT_EQ(communications->Realise(), S_OK);
    for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_USB, IDC_BAUD_LIST}) {
        EXPECT_FALSE(Enabled(communications, id)) << id;
    }
    EXPECT_EQ(communications->Click(IDC_COM2), E_FAIL);
    sheet->Ok();
    EXPECT_TRUE(host.writtenPorts.empty());
    EXPECT_EQ(state.comPortIndex, 0);
}

TEST_F(DialogPages, MemoryRangesStoresATypedRangeAndRejectsABadOne) {
    // An alignment of 1 rules out no address, so the odd end address 3ff can be stored as typed.
    state.deviceInfo->rangeAlignment = 1;
    OpenSheet();
    ASSERT_EQ(ranges->Realise(), S_OK);
    EXPECT_EQ(Text(ranges, IDC_RANGE_START), "0");
    EXPECT_EQ(Text(ranges, IDC_RANGE_END), "7fe");
    EXPECT_FALSE(Shown(ranges, IDC_CALIBRATION_MEMORY));
    EXPECT_FALSE(Shown(ranges, IDC_TEST_MEMORY));
    ASSERT_EQ(Type(ranges, IDC_RANGE_START, "100"), S_OK);
    ASSERT_EQ(Type(ranges, IDC_RANGE_END, "3ff"), S_OK);
    ASSERT_EQ(ranges->Click(IDC_EEPROM_DATA), S_OK);
    // Ok applies the pages but leaves the sheet usable: the test types into the same controls
    // again below. The fields are read as hexadecimal, so "100" becomes 0x100, which is 256.
    sheet->Ok();
    EXPECT_EQ(state.rangeStart, 0x100);
    EXPECT_EQ(state.rangeEnd, 0x3FF);
    EXPECT_EQ(state.eepromSelected, 0);
    EXPECT_TRUE(host.messages.empty());

    ASSERT_EQ(Type(ranges, IDC_RANGE_START, "200"), S_OK);
    ASSERT_EQ(Type(ranges, IDC_RANGE_END, "1ff"), S_OK);
    sheet->Ok();
    // 0x200 lies above 0x1FF, so the whole range is refused with one message. The state keeps the
    // earlier range and the fields go back to it.
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"\nEnd address must be greater than start address\n"});
    EXPECT_EQ(state.rangeStart, 0x100);
    EXPECT_EQ(state.rangeEnd, 0x3FF);
    EXPECT_EQ(Text(ranges, IDC_RANGE_START), "100");
    EXPECT_EQ(Text(ranges, IDC_RANGE_END), "3ff");
}

}  // namespace
