/*
 * Plays the property-sheet host for the page tests. Unless told to refuse, CreatePage keeps a
 * reference to the page and returns the page pointer itself as the handle, which the open helpers
 * cast back and realise. Message boxes are recorded and answered OK at once, so no test waits for
 * a user. The control helpers call the page interface and report an unexpected result as a test
 * failure.
 */
#include "tests/pages/page_fixture.h"

namespace pages_test {

std::string Narrow(const OLECHAR* text) {
    std::string narrow;
    // A null pointer gives an empty string. Characters are cut to one char without conversion, so
    // this suits ASCII text.
    for (; text != nullptr && *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
    return narrow;
}

namespace {

// The host's own texts as OLECHAR, whatever OLECHAR is on this system.
std::basic_string<OLECHAR> Ole(const std::string& text) {
    return std::basic_string<OLECHAR>(text.begin(), text.end());
}

}  // namespace

RecordingServices::~RecordingServices() {
    CloseSheet();
}

HRESULT STDMETHODCALLTYPE RecordingServices::QueryInterface(REFIID iid, void** object) {
    // No reference is counted here: AddRef and Release return constants, and the object lives as
    // long as its owner.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IKnPlatformServices)) {
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE RecordingServices::MessageBox(const OLECHAR* text, const OLECHAR* caption,
                                                        std::uint32_t style, std::int32_t* answer) {
    boxes.push_back({Narrow(text), Narrow(caption), style});
    *answer = kAnswerOk;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE RecordingServices::CreatePage(IKnSettingsPage* page, void** handle) {
    // Refusing comes before AddRef, so a refused page leaves no reference behind.
    if (refuseCreate) return E_FAIL;
    page->AddRef();
    pages.push_back(page);
    *handle = page;
    return S_OK;
}

void RecordingServices::CloseSheet() {
    for (IKnSettingsPage* page : pages) {
        // Destroy must come first, as Release may free the page.
        page->Destroy();
        page->Release();
    }
    // Makes a second call harmless; the fixture's destructor closes the sheet before the one here
    // does.
    pages.clear();
}

void DescribeDevice(ProgrammerState& state) {
    // state.deviceInfo must already point to an object; it is filled in place.
    DeviceInfo& info = *state.deviceInfo;
    info.familyCode = 128;
    info.programStart = 0;
    info.programEnd = 0x7FE;
    info.rangeAlignment = 8;
    info.eepromStart = 0xF00000;
    info.eepromEnd = 0xF000FF;
    info.idStart = 0x200000;
    info.idEnd = 0x200007;
    info.calibrationAddress = 0;
    info.processorOptionFlag = 1;
    state.programSelected = 1;
    state.configSelected = 1;
    state.idSelected = 1;
    state.eepromSelected = 1;
    state.eraseAllBeforeProgram = 1;
    // The selected range starts as the whole program memory, 0 to 0x7FE.
    state.rangeStart = 0;
    state.rangeEnd = 0x7FE;
}

PagesTest::PagesTest() {
    DescribeDevice(state);
    family = CreateDeviceFamily(state);
    // The rate is kept outside the fixture, so it is reset here lest one test's choice reach the
    // next.
    SetLineBaudRate(9600);
}

PagesTest::~PagesTest() {
    // Pages hold pointers to host, state and family, so they go while those members still exist.
    services.CloseSheet();
}

pages::PageContext PagesTest::Context() {
    return pages::PageContext{std::make_shared<pages::PageLink>(pages::PageLink{&host, &state, family.get()}), &services, nullptr};
}

IKnSettingsPage* PagesTest::OpenCommunications() {
    HPROPSHEETPAGE handle = nullptr;
    communications = pages::CreateCommunicationsPage(Context(), &handle);
    // ASSERT_NE cannot be used in a function that returns a value, so a failure here does not stop
    // the helper.
    EXPECT_NE(communications, nullptr);
    auto* page = static_cast<IKnSettingsPage*>(static_cast<void*>(handle));
    EXPECT_EQ(page->Realise(), S_OK);
    return page;
}

IKnSettingsPage* PagesTest::OpenMemoryRanges() {
    HPROPSHEETPAGE handle = nullptr;
    memoryRanges = pages::CreateMemoryRangesPage(Context(), &handle);
    EXPECT_NE(memoryRanges, nullptr);
    auto* page = static_cast<IKnSettingsPage*>(static_cast<void*>(handle));
    EXPECT_EQ(page->Realise(), S_OK);
    return page;
}

void PagesTest::Click(IKnSettingsPage* page, int id) {
    EXPECT_EQ(page->Click(id), S_OK) << "click on " << id;
}

void PagesTest::Type(IKnSettingsPage* page, int id, const std::string& text) {
    EXPECT_EQ(page->SetText(id, Ole(text).c_str()), S_OK) << "typing into " << id;
}

void PagesTest::Select(IKnSettingsPage* page, int id, int index) {
    EXPECT_EQ(page->SelectItem(id, index), S_OK) << "selecting " << index << " in " << id;
}

void PagesTest::Apply(IKnSettingsPage* page) {
    // Starts at a failing value, so an Apply that returns S_OK without setting the result is
    // caught.
    std::int32_t result = -1;
    EXPECT_EQ(page->Apply(&result), S_OK);
    EXPECT_EQ(result, 0) << "the page refused the apply";
}

std::string PagesTest::TextOf(IKnSettingsPage* page, int id) {
    OLECHAR* text = nullptr;
    EXPECT_EQ(page->GetText(id, &text), S_OK);
    std::string narrow = Narrow(text);
    // The page hands over a task-memory string that the caller frees, here after it has been
    // copied.
    CoTaskMemFree(text);
    return narrow;
}

int PagesTest::CheckOf(IKnSettingsPage* page, int id) {
    std::int32_t check = -1;
    EXPECT_EQ(page->GetCheck(id, &check), S_OK);
    return check;
}

bool PagesTest::Enabled(IKnSettingsPage* page, int id) {
    BOOL enabled = -1;
    EXPECT_EQ(page->IsEnabled(id, &enabled), S_OK);
    return enabled != 0;
}

bool PagesTest::Shown(IKnSettingsPage* page, int id) {
    BOOL shown = -1;
    EXPECT_EQ(page->IsShown(id, &shown), S_OK);
    return shown != 0;
}

}  // namespace pages_test
