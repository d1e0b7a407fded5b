// A plug-in side and a host side for driving the settings pages headless: a recording page host,
// a recording platform-services host that keeps the pages it is handed, and helpers that operate
// a page's controls by id.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "hostapi/platform_services.h"
#include "pages/property_pages.h"
#include "transport/baud_rate.h"

namespace pages_test {

std::string Narrow(const OLECHAR* text);

class RecordingPageHost : public pages::PageHost {
public:
    explicit RecordingPageHost(const ProgrammerState* state) : state_(state) {}

    void WritePortSetting() override { writtenPorts.push_back(state_->comPortIndex); }
    void OutputMessage(const char* text) override { messages.emplace_back(text); }
    void ShowHelp(int contextId) override { helpContexts.push_back(contextId); }
    void PageDestroyed(const void* page) override { destroyedPages.push_back(page); }

    std::vector<int> writtenPorts;  // comPortIndex at each write of the settings file
    std::vector<std::string> messages;
    std::vector<int> helpContexts;
    std::vector<const void*> destroyedPages;

private:
    const ProgrammerState* state_;
};

struct MessageBoxCall {
    std::string text;
    std::string caption;
    std::uint32_t style;
};

// Only what the pages use; the timer services are not theirs.
class RecordingServices : public IKnPlatformServices {
public:
    ~RecordingServices();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetTimer(std::uint32_t, IKnTimerCallback*, std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE KillTimer(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PumpOne(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HurryTimers(IKnTimerCallback*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MessageBox(const OLECHAR* text, const OLECHAR* caption,
                                         std::uint32_t style, std::int32_t* answer) override;
    HRESULT STDMETHODCALLTYPE CreatePage(IKnSettingsPage* page, void** handle) override;

    // Ends the sheet: every page it holds is destroyed and released.
    void CloseSheet();

    std::vector<MessageBoxCall> boxes;
    std::vector<IKnSettingsPage*> pages;  // one reference each until CloseSheet
    bool refuseCreate = false;
};

// A device with program memory 0..7FE aligned on 8, EEPROM, ID locations, erase options; tests
// change what they need before the pages are realised.
void DescribeDevice(ProgrammerState& state);

class PagesTest : public ::testing::Test {
protected:
    PagesTest();
    ~PagesTest() override;

    // Creates the page, hands it to the sheet and realises it.
    IKnSettingsPage* OpenCommunications();
    IKnSettingsPage* OpenMemoryRanges();

    // The control operations a user has; each expects the page to accept it.
    static void Click(IKnSettingsPage* page, int id);
    static void Type(IKnSettingsPage* page, int id, const std::string& text);
    static void Select(IKnSettingsPage* page, int id, int index);
    static void Apply(IKnSettingsPage* page);
    static std::string TextOf(IKnSettingsPage* page, int id);
    static int CheckOf(IKnSettingsPage* page, int id);
    static bool Enabled(IKnSettingsPage* page, int id);
    static bool Shown(IKnSettingsPage* page, int id);

    pages::PageContext Context();

    ProgrammerState state{nullptr};
    std::unique_ptr<DeviceFamily> family;
    RecordingPageHost host{&state};
    RecordingServices services;
    pages::CommunicationsPage* communications = nullptr;
    pages::MemoryRangesPage* memoryRanges = nullptr;
};

}  // namespace pages_test
