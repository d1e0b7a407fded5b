// The stand-in IDE of host/ide, assembled as knqp assembles it, for tests that drive a plug-in
// through it: every call on the host's objects is kept in one log (in call order, from any
// thread), a call can be answered with a result the test sets, and a test system stands in for
// knqp's per-system part: its timers fire only when the test says so or when the host pumps
// and one is due, and its message boxes answer what the test set.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/device_database_file.h"
#include "host/cli/console.h"
#include "host/cli/progress_display.h"
#include "host/ide/host_observer.h"
#include "host/ide/host_system.h"
#include "host/ide/tool_host.h"
#include "hostapi/korvan.h"

namespace testhost {

std::string Narrow(const OLECHAR* text);

// The last state of each button: 1 while greyed.
std::map<std::int32_t, std::int32_t> ButtonStates(const knqp::HostToolbar& toolbar);

// The log of the host's calls and the answers the test set for some of them. Memory reads and
// writes are answered but not kept: an operation makes thousands.
class CallLog final : public knqp::HostObserver {
public:
    std::optional<HRESULT> Called(const std::string& call, const std::string& text) override;

    void Add(const std::string& call);
    std::vector<std::string> Calls();
    // The calls that start with `prefix`, in order.
    std::vector<std::string> Matching(const std::string& prefix);
    void Clear();

    // The texts written to the output tab, one per WriteText, and all of them together.
    std::vector<std::string> Writes();
    std::string Text();
    void ClearWrites();  // for long runs

    // From now on the call named exactly `call` answers `result`.
    void Answer(const std::string& call, HRESULT result);

private:
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::string> writes;
    std::map<std::string, HRESULT> answers;
};

// The host's system part under the test's control, with the platform services of a host
// without Win32 user interface.
class TestSystem final : public knqp::HostSystem, public IKnPlatformServices {
public:
    explicit TestSystem(CallLog& calls) : log(calls) {}
    ~TestSystem() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT QueryPlatformServices(REFIID iid, void** object) override;
    bool RunUntil(const std::function<bool()>& done) override {
        return RunUntil(done, std::chrono::seconds(20));
    }
    std::unique_ptr<knqp::Sheet> MakeSheet(const std::vector<HPROPSHEETPAGE>& pages,
                                           std::string* error) override;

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
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    std::map<std::uint32_t, std::uint32_t> TimerPeriods();  // id -> milliseconds
    // The settings pages handed over so far, and the sheet closing them.
    const std::vector<IKnSettingsPage*>& Pages() const { return pages; }
    void DestroyPages();
    // The sheet that held `page` closed.
    void ReleasePage(IKnSettingsPage* page);

    // What the test arranges.
    bool offerPlatformServices = true;
    std::int32_t messageBoxAnswer = kAnswerNo;
    std::atomic<bool> holdMessageBox{false};  // the box stays up while set (at most 20 s)
    std::atomic<int> messageBoxesAnswered{0};
    std::atomic<int> timersHurried{0};  // HurryTimers calls, from any thread

private:
    knqp::ReferenceCount references_;
    CallLog& log;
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

class IdeHost {
public:
    explicit IdeHost(const formats::DeviceRecord& device);
    ~IdeHost();

    // What SetHost gets.
    IKorvanToolHost* Interface() { return tool.get(); }
    // The image of `kind` (a MemoryKind), made from the device's areas; null where it has none.
    knqp::MemoryImage* Image(std::uint32_t kind) { return tool->Image(kind); }
    // From now on, until SetHost, the host offers no toolbar service.
    void WithoutToolbar();
    // References the plug-in holds on the host and its services.
    ULONG References() const;
    // The number of image bytes the plug-in wrote to the image of `kind`.
    std::size_t Written(std::uint32_t kind);

    CallLog log;
    TestSystem system{log};

private:
    knqp::Console console;
    knqp::ProgressDisplay progress{console};

public:
    knqp::OutputWindow outputWindow{console};
    knqp::StatusBar statusBar{progress};
    knqp::MenuService menu;
    knqp::ToolbarService toolbar;
    knqp::SettingsService settings{system};
    DeviceDatabase* database;

private:
    void Assemble(knqp::ToolbarService* toolbarService);

    formats::DeviceRecord device_;
    std::unique_ptr<knqp::ToolHost> tool;
};

}  // namespace testhost
