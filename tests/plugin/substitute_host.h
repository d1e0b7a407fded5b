// A substitute for the IDE: every host service a programmer plug-in calls, each call recorded in
// one log (in call order, from any thread). Timers fire only when the test says so, or when the
// plug-in pumps and one is due; message boxes answer what the test set.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostapi/korvan.h"

namespace testhost {

std::string Narrow(const OLECHAR* text);

class CallLog {
public:
    void Add(const std::string& call);
    std::vector<std::string> Calls();
    // The calls that start with `prefix`, in order.
    std::vector<std::string> Matching(const std::string& prefix);
    void Clear();

private:
    std::mutex lock;
    std::vector<std::string> calls;
};

// Reference counting shared by the substitutes; they live on the test's stack, so a count that
// reaches zero deletes nothing.
class Counted {
public:
    ULONG AddRefCount() { return ++references; }
    ULONG ReleaseCount() { return --references; }
    long References() const { return references; }

private:
    std::atomic<long> references{1};
};

#define TESTHOST_IUNKNOWN                                                     \
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCount(); }       \
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCount(); }     \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

class OutputWindow final : public IKorvanOutputWindow, public Counted {
public:
    explicit OutputWindow(CallLog& calls) : log(calls) {}
    TESTHOST_IUNKNOWN
    HRESULT STDMETHODCALLTYPE CreateTab(std::int32_t* id, const OLECHAR* name,
                                        std::int32_t flags) override;
    HRESULT STDMETHODCALLTYPE DeleteTab(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE WriteText(std::int32_t id, const OLECHAR* text, std::int32_t,
                                        std::int32_t, std::int32_t, std::int32_t) override;
    HRESULT STDMETHODCALLTYPE CloseTab(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE ActivateTab(std::int32_t id) override;

    static constexpr std::int32_t kTabId = 7;
    std::string Text();  // everything written to the tab
    std::vector<std::string> Writes();
    void Clear();  // forgets what was written, for long runs

private:
    CallLog& log;
    std::mutex lock;
    std::vector<std::string> writes;
};

class StatusBar final : public IKorvanStatusBar, public Counted {
public:
    explicit StatusBar(CallLog& calls) : log(calls) {}
    TESTHOST_IUNKNOWN
    HRESULT STDMETHODCALLTYPE SetStatusText(std::int32_t field, const OLECHAR* text) override;
    HRESULT STDMETHODCALLTYPE StartProgress(const OLECHAR* text) override;
    HRESULT STDMETHODCALLTYPE ClearProgress() override;
    HRESULT STDMETHODCALLTYPE StepProgress() override;
    HRESULT STDMETHODCALLTYPE StopProgress() override;

private:
    CallLog& log;
};

// A memory image and its event interface.
class MemoryImage final : public IKorvanMemoryImage, public IKorvanEventSource, public Counted {
public:
    MemoryImage(CallLog& calls, std::uint32_t imageKind) : log(calls), kind(imageKind) {}
    TESTHOST_IUNKNOWN
    HRESULT STDMETHODCALLTYPE ReadMemory(std::uint32_t address, std::uint32_t count,
                                         std::uint8_t* buffer, std::uint32_t* done) override;
    HRESULT STDMETHODCALLTYPE WriteMemory(std::uint32_t address, std::uint32_t count,
                                          const std::uint8_t* buffer,
                                          std::uint32_t* done) override;
    HRESULT STDMETHODCALLTYPE Advise(IKorvanMemorySink* sink, std::int32_t cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(IKorvanMemorySink* sink, std::int32_t cookie) override;
    HRESULT STDMETHODCALLTYPE NotifyChanged(IKorvanMemorySink* sink) override;

    // The byte at `address`; 0xFF where nothing was written.
    std::uint8_t At(std::uint32_t address);
    // What ReadMemory answers; a failure copies nothing.
    HRESULT readResult = S_OK;
    std::size_t Written();

private:
    CallLog& log;
    std::uint32_t kind;
    std::mutex lock;
    std::map<std::uint32_t, std::uint8_t> bytes;
};

class Menu final : public IKorvanMenu, public Counted {
public:
    explicit Menu(CallLog& calls) : log(calls) {}
    TESTHOST_IUNKNOWN
    HRESULT STDMETHODCALLTYPE AddItem(const KorvanMenuItem* item) override;
    HRESULT STDMETHODCALLTYPE RemoveItem(std::int32_t id) override;

private:
    CallLog& log;
};

class CommandState final : public IKorvanCommandState, public Counted {
public:
    TESTHOST_IUNKNOWN
    HRESULT STDMETHODCALLTYPE SetCommandState(std::int32_t id, std::int32_t disabled) override;
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;
};

class Toolbar final : public IKorvanToolbar, public Counted {
public:
    explicit Toolbar(CallLog& calls) : log(calls) {}
    TESTHOST_IUNKNOWN
    HRESULT STDMETHODCALLTYPE AddBitmap(std::int32_t count, HBITMAP bitmap, std::int32_t reserved,
                                        std::uint32_t maskColour) override;
    HRESULT STDMETHODCALLTYPE AddButton(const KorvanToolbarButton* button) override;
    HRESULT STDMETHODCALLTYPE RemoveButton(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE SetButtonState(std::int32_t id, std::int32_t disabled) override;

    std::map<std::int32_t, std::int32_t> disabled;  // last state of each button
    // Width, height and bits per pixel of the bitmap, from its file header.
    std::int32_t bitmapWidth = 0, bitmapHeight = 0, bitmapBits = 0;

private:
    CallLog& log;
};

class PageAdder final : public IKorvanPageAdder, public Counted {
public:
    TESTHOST_IUNKNOWN
    HRESULT STDMETHODCALLTYPE AddPropertyPages(std::int32_t count, HPROPSHEETPAGE* pages) override;
    std::vector<HPROPSHEETPAGE> pages;
    HRESULT result = S_OK;
};

// The host services object: tool host, the three services, the host's own event source and the
// platform services of a host without Win32 user interface.
class Host final : public IKorvanToolHost,
                   public IKorvanMenuService,
                   public IKorvanToolbarService,
                   public IKorvanSettingsService,
                   public IKorvanEventSource,
                   public IKnPlatformServices,
                   public Counted {
public:
    explicit Host(DeviceDatabase* database);
    ~Host();
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCount(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCount(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

    // IKorvanToolHost
    HRESULT STDMETHODCALLTYPE GetDeviceDatabase(DeviceDatabase** result) override;
    HRESULT STDMETHODCALLTYPE GetMemoryImage(std::uint32_t kind,
                                             IKorvanMemoryImage** image) override;
    HRESULT STDMETHODCALLTYPE GetOutputWindow(IKorvanOutputWindow** window) override;
    HRESULT STDMETHODCALLTYPE GetStatusBar(IKorvanStatusBar** bar) override;
    // IKorvanMenuService / IKorvanToolbarService
    HRESULT STDMETHODCALLTYPE Register(IKorvanMenuProvider* provider, REFGUID group) override;
    HRESULT STDMETHODCALLTYPE Unregister(IKorvanMenuProvider* provider) override;
    HRESULT STDMETHODCALLTYPE Register(const OLECHAR* name, IKorvanToolbarProvider* provider,
                                       REFGUID group) override;
    HRESULT STDMETHODCALLTYPE Unregister(IKorvanToolbarProvider* provider) override;
    // IKorvanSettingsService
    HRESULT STDMETHODCALLTYPE RegisterProvider(const OLECHAR* name,
                                               IKorvanPropertyPageProvider* provider,
                                               std::int32_t flags) override;
    HRESULT STDMETHODCALLTYPE UnregisterProvider(IKorvanPropertyPageProvider* provider) override;
    HRESULT STDMETHODCALLTYPE QueryProvider(IKorvanPropertyPageProvider* provider) override;
    HRESULT STDMETHODCALLTYPE ShowSettings(IKorvanPropertyPageProvider* provider,
                                           std::int32_t page) override;
    // IKorvanEventSource
    HRESULT STDMETHODCALLTYPE Advise(IKorvanMemorySink* sink, std::int32_t cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(IKorvanMemorySink* sink, std::int32_t cookie) override;
    HRESULT STDMETHODCALLTYPE NotifyChanged(IKorvanMemorySink* sink) override;
    // IKnPlatformServices
    HRESULT STDMETHODCALLTYPE SetTimer(std::uint32_t milliseconds, IKnTimerCallback* callback,
                                       std::uint32_t* timerId) override;
    HRESULT STDMETHODCALLTYPE KillTimer(std::uint32_t timerId) override;
    HRESULT STDMETHODCALLTYPE PumpOne(BOOL* dispatched) override;
    HRESULT STDMETHODCALLTYPE MessageBox(const OLECHAR* text, const OLECHAR* caption,
                                         std::uint32_t style, std::int32_t* answer) override;
    HRESULT STDMETHODCALLTYPE CreatePage(IKnSettingsPage* page, void** handle) override;
    HRESULT STDMETHODCALLTYPE HurryTimers(IKnTimerCallback* callback) override;

    // Fires every timer that is set now, as the host's event loop would once they are due.
    // Returns how many fired.
    int FireTimers();
    // Runs the host's side until `done` holds or `limit` passes (timers fire when due).
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::map<std::uint32_t, std::uint32_t> TimerPeriods();  // id -> milliseconds
    // The settings pages handed over so far, and the sheet closing them.
    const std::vector<IKnSettingsPage*>& Pages() const { return pages; }
    void DestroyPages();

    CallLog log;
    OutputWindow outputWindow{log};
    StatusBar statusBar{log};
    MemoryImage program{log, 0x1}, eeprom{log, 0x8}, config{log, 0x20}, id{log, 0x40},
        test{log, 0x100};

    // What the test arranges.
    HRESULT databaseResult = S_OK;
    bool offerToolbarService = true;
    bool offerPlatformServices = true;
    HRESULT queryProviderResult = E_FAIL;
    HRESULT showSettingsResult = S_OK;
    std::int32_t messageBoxAnswer = kAnswerNo;
    std::chrono::milliseconds messageBoxDelay{0};
    std::atomic<bool> holdMessageBox{false};  // the box stays up while set (at most 20 s)
    std::atomic<int> messageBoxesAnswered{0};
    std::atomic<int> timersHurried{0};  // HurryTimers calls, from any thread

private:
    MemoryImage* ImageOfKind(std::uint32_t kind);

    DeviceDatabase* database;
    struct Timer {
        std::uint32_t milliseconds;
        std::chrono::steady_clock::time_point due;
        IKnTimerCallback* callback;
    };
    // The worker hurries timers while the host's thread sets and fires them.
    std::mutex timerLock;
    std::map<std::uint32_t, Timer> timers;
    std::uint32_t nextTimerId = 1;
    std::vector<IKnSettingsPage*> pages;
};

#undef TESTHOST_IUNKNOWN

}  // namespace testhost
