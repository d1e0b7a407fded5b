/*
 * Drives both settings pages through the interface that the sheet uses, with no window on screen,
 * and checks their life cycle and their refusals. The fixture creates a page, RecordingServices
 * keeps it as the sheet would, and the test then calls the page directly. Results come back as
 * HRESULTs, control states and the lists kept by the recording host. Realise has to come before
 * any control is used, and Destroy ends that use.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/page_ids.h"
#include "tests/pages/page_fixture.h"

namespace pages_test {
namespace {

using HeadlessPageTest = PagesTest;

// Stands for a handle the call must clear.
int sentinel = 0;
HPROPSHEETPAGE Sentinel() {
    return reinterpret_cast<HPROPSHEETPAGE>(&sentinel);
}

// The handle is the IKnSettingsPage pointer that RecordingServices::CreatePage stored as void*, so
// the cast back must go through void* to exactly that type.
IKnSettingsPage* AsPage(HPROPSHEETPAGE handle) {
    return static_cast<IKnSettingsPage*>(static_cast<void*>(handle));
}

TEST_F(HeadlessPageTest, BothPagesReachTheSheetWithTitleTemplateAndHelpContext) {
    struct Case {
        bool communications;
        const char* title;
        std::int32_t templateId;
        int helpContext;
    };
    for (const Case& c :
         {Case{true, "Communications", 207, 1000}, Case{false, "Memory Ranges", 205, 1001}}) {
        // The host outlives both rounds, so contexts left by the first page would spoil the
        // comparison for the second.
        host.helpContexts.clear();
        IKnSettingsPage* page = c.communications ? OpenCommunications() : OpenMemoryRanges();
        OLECHAR* title = nullptr;
        ASSERT_EQ(page->GetTitle(&title), S_OK);
        EXPECT_EQ(Narrow(title), c.title);
        // GetTitle hands over a string that the caller must free.
        CoTaskMemFree(title);
        std::int32_t templateId = 0;
        EXPECT_EQ(page->GetTemplateId(&templateId), S_OK);
        EXPECT_EQ(templateId, c.templateId);
        // The sheet's Help button and F1 reach the page the same way.
        EXPECT_EQ(page->Help(), S_OK);
        EXPECT_EQ(page->Help(), S_OK);
        EXPECT_EQ(host.helpContexts, (std::vector<int>{c.helpContext, c.helpContext}));
        services.CloseSheet();
    }
}

TEST_F(HeadlessPageTest, ReleasedPagesTellThePlugInOnce) {
    IKnSettingsPage* first = OpenCommunications();
    IKnSettingsPage* second = OpenMemoryRanges();
    ASSERT_EQ(services.pages.size(), 2u);

    // Destroyed by the sheet, then released.
    EXPECT_EQ(first->Destroy(), S_OK);
    // The list holds the address of the page object as its creator returned it, which is why it is
    // compared with communications and not with first.
    EXPECT_EQ(host.destroyedPages, (std::vector<const void*>{communications}));
    // The sheet's reference still keeps the object alive here, so a destroyed page can be asked
    // again and must answer with an error.
    EXPECT_EQ(first->Destroy(), E_UNEXPECTED);
    EXPECT_EQ(first->Click(IDC_COM1), E_UNEXPECTED);
    first->Release();

    // Released without being destroyed first.
    second->Release();
    // Both references were given up by hand, so the list is emptied before the fixture's
    // CloseSheet could use the pointers again.
    services.pages.clear();
    EXPECT_EQ(host.destroyedPages, (std::vector<const void*>{communications, memoryRanges}));
}

TEST_F(HeadlessPageTest, ControlsRefuseWhatAUserCouldNotDo) {
    HPROPSHEETPAGE handle = nullptr;
    communications = pages::CreateCommunicationsPage(Context(), &handle);
    IKnSettingsPage* page = AsPage(handle);
    EXPECT_EQ(page->Click(IDC_COM1), E_UNEXPECTED) << "before Realise";
    std::int32_t result = 0;
    EXPECT_EQ(page->Apply(&result), E_UNEXPECTED) << "before Realise";
    ASSERT_EQ(page->Realise(), S_OK);
    EXPECT_EQ(page->Realise(), E_UNEXPECTED);

    const std::basic_string<OLECHAR> text = {'1', '0', 0};
    // E_INVALIDARG means an unknown id, the wrong kind of control or a bad index; E_FAIL below
    // means a proper button that is not available to the user.
    EXPECT_EQ(page->Click(999), E_INVALIDARG);
    EXPECT_EQ(page->Click(IDC_BAUD_LIST), E_INVALIDARG) << "not a button";
    EXPECT_EQ(page->SetText(IDC_COM1, text.c_str()), E_INVALIDARG) << "not an edit field";
    EXPECT_EQ(page->SelectItem(IDC_COM1, 0), E_INVALIDARG) << "not a list";
    EXPECT_EQ(page->SelectItem(IDC_BAUD_LIST, -1), E_INVALIDARG);
    EXPECT_EQ(page->Click(IDC_USB), E_FAIL) << "hidden";
    EXPECT_EQ(CheckOf(page, IDC_COM1), 1) << "refusals change nothing";
    EXPECT_EQ(CheckOf(page, IDC_USB), 0);
}

TEST_F(HeadlessPageTest, RadioButtonsUncheckEachOtherAndCheckBoxesToggle) {
    IKnSettingsPage* comms = OpenCommunications();
    Click(comms, IDC_COM4);
    // A second click on a checked radio button must leave it checked, unlike a check box.
    Click(comms, IDC_COM4);
    EXPECT_EQ(CheckOf(comms, IDC_COM4), 1);
    for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_USB}) EXPECT_EQ(CheckOf(comms, id), 0);

    IKnSettingsPage* ranges = OpenMemoryRanges();
    // DescribeDevice selects the configuration bits, so the first click clears the box and the
    // second sets it again.
    Click(ranges, IDC_CONFIG_BITS);
    EXPECT_EQ(CheckOf(ranges, IDC_CONFIG_BITS), 0);
    Click(ranges, IDC_CONFIG_BITS);
    EXPECT_EQ(CheckOf(ranges, IDC_CONFIG_BITS), 1);
}

TEST_F(HeadlessPageTest, WithoutTheHostsServicesNoPageIsMade) {
    services.refuseCreate = true;
    // Starting from a non-null handle proves that the failing call clears it, not that it was null
    // all along.
    HPROPSHEETPAGE handle = Sentinel();
    EXPECT_EQ(pages::CreateCommunicationsPage(Context(), &handle), nullptr);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(host.destroyedPages.size(), 1u) << "the page made for the sheet is gone again";
#ifndef _WIN32
    pages::PageContext noServices = Context();
    noServices.services = nullptr;
    // The call above left the handle null, so it is set again for this check.
    handle = Sentinel();
    EXPECT_EQ(pages::CreateMemoryRangesPage(noServices, &handle), nullptr);
    EXPECT_EQ(handle, nullptr);
#endif
}

}  // namespace
}  // namespace pages_test
