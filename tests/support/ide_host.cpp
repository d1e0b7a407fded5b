/*
 * Backs a plug-in under test with host services that run in memory: calls land in a log, a preset
 * result can answer a named call, and timers live in a map that is pumped by hand. A timer set by
 * the plug-in stays there until PumpOne finds it due or FireTimers empties the map; either way the
 * callback runs on the calling thread with the timer lock released. Settings pages are held by one
 * reference each, from CreatePage until ReleasePage or DestroyPages gives it back. IdeHost joins
 * these parts to a tool host whose memory images are sized from the device's areas.
 */
#include "tests/support/ide_host.h"

#include <algorithm>
#include <thread>

#include "host/cli/device_areas.h"
#include "host/ide/device_database.h"

namespace testhost {

// Null text gives an empty string. Each unit from 0x80 up becomes one '?', so the result stays
// plain ASCII.
std::string Narrow(const OLECHAR* text) {
    std::string narrow;
    for (const OLECHAR* p = text; p != nullptr && *p != 0; ++p) {
        narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
    }
    return narrow;
}

std::map<std::int32_t, std::int32_t> ButtonStates(const knqp::HostToolbar& toolbar) {
    std::map<std::int32_t, std::int32_t> states;
    for (const auto& [id, button] : toolbar.Buttons()) states[id] = button.disabled ? 1 : 0;
    return states;
}

// ---- call log

std::optional<HRESULT> CallLog::Called(const std::string& call, const std::string& text) {
    // Memory calls skip only the list; the lookup below still runs, so a test can make a
    // ReadMemory or WriteMemory fail too.
    const bool memory = call.rfind("ReadMemory", 0) == 0 || call.rfind("WriteMemory", 0) == 0;
    const std::lock_guard<std::mutex> guard(lock);
    if (!memory) calls.push_back(call);
    if (call.rfind("WriteText", 0) == 0) writes.push_back(text);
    // The whole call text has to match, arguments included. An empty result tells the caller that
    // the test set no answer for this call.
    const auto answer = answers.find(call);
    if (answer == answers.end()) return std::nullopt;
    return answer->second;
}

void CallLog::Add(const std::string& call) {
    const std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
}

std::vector<std::string> CallLog::Calls() {
    const std::lock_guard<std::mutex> guard(lock);
    return calls;
}

std::vector<std::string> CallLog::Matching(const std::string& prefix) {
    std::vector<std::string> found;
    // Calls() returns a copy made under the lock. Taking the lock here as well would deadlock,
    // because std::mutex is not recursive.
    for (const std::string& call : Calls()) {
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    }
    return found;
}

void CallLog::Clear() {
    const std::lock_guard<std::mutex> guard(lock);
    calls.clear();
}

std::vector<std::string> CallLog::Writes() {
    const std::lock_guard<std::mutex> guard(lock);
    return writes;
}

std::string CallLog::Text() {
    std::string all;
    for (const std::string& write : Writes()) all += write;
    return all;
}

void CallLog::ClearWrites() {
    const std::lock_guard<std::mutex> guard(lock);
    writes.clear();
}

void CallLog::Answer(const std::string& call, HRESULT result) {
    const std::lock_guard<std::mutex> guard(lock);
    answers[call] = result;
}

// ---- test system

TestSystem::~TestSystem() { DestroyPages(); }

void TestSystem::DestroyPages() {
    for (IKnSettingsPage* page : pages) {
        page->Destroy();
        page->Release();
    }
    // Emptying the list makes a second call do nothing: IdeHost's destructor calls this first, and
    // TestSystem's own destructor calls it again.
    pages.clear();
}

void TestSystem::ReleasePage(IKnSettingsPage* page) {
    const auto found = std::find(pages.begin(), pages.end(), page);
    // A page that DestroyPages has already let go is no longer listed, so a sheet closing late
    // does not release it twice.
    if (found == pages.end()) return;
    pages.erase(found);
    page->Destroy();
    page->Release();
}

HRESULT TestSystem::QueryInterface(REFIID iid, void** object) {
    return knqp::QueryOne(static_cast<IKnPlatformServices*>(this), IID_IKnPlatformServices, iid,
                          object);
}

HRESULT TestSystem::QueryPlatformServices(REFIID iid, void** object) {
    if (!offerPlatformServices) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return QueryInterface(iid, object);
}

std::unique_ptr<knqp::Sheet> TestSystem::MakeSheet(const std::vector<HPROPSHEETPAGE>& handles,
                                                   std::string*) {
    std::vector<IKnSettingsPage*> sheetPages;
    // On a system without Win32 user interface a page's handle is the page.
    for (HPROPSHEETPAGE handle : handles) {
        sheetPages.push_back(reinterpret_cast<IKnSettingsPage*>(handle));
    }
    // The callback captures this system, so the sheet must not outlive it.
    return std::make_unique<knqp::PageSheet>(
        sheetPages, [this](IKnSettingsPage* page) { ReleasePage(page); }, "a test shows no sheet");
}

HRESULT TestSystem::SetTimer(std::uint32_t milliseconds, IKnTimerCallback* callback,
                             std::uint32_t* timerId) {
    std::lock_guard<std::mutex> guard(timerLock);
    *timerId = nextTimerId++;
    // The callback is kept as a plain pointer without AddRef, so it must stay alive until its
    // timer has fired or been killed.
    timers[*timerId] = {milliseconds,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
                        callback};
    return S_OK;
}

HRESULT TestSystem::KillTimer(std::uint32_t timerId) {
    std::lock_guard<std::mutex> guard(timerLock);
    timers.erase(timerId);
    return S_OK;
}

HRESULT TestSystem::HurryTimers(IKnTimerCallback* callback) {
    {
        std::lock_guard<std::mutex> guard(timerLock);
        const auto now = std::chrono::steady_clock::now();
        // Only the due time moves; Tick runs later, on the thread that pumps. With a 500 ms timer
        // hurried after 20 ms, the next PumpOne can fire it.
        for (auto& [timerId, timer] : timers) {
            if (timer.callback == callback && timer.due > now) timer.due = now;
        }
    }
    ++timersHurried;
    return S_OK;
}

HRESULT TestSystem::PumpOne(BOOL* dispatched) {
    *dispatched = 0;
    IKnTimerCallback* callback = nullptr;
    std::uint32_t fired = 0;
    {
        std::lock_guard<std::mutex> guard(timerLock);
        const auto now = std::chrono::steady_clock::now();
        // The map is ordered by id, so among several due timers the lowest id fires first, even if
        // a higher one fell due earlier.
        for (auto& [timerId, timer] : timers) {
            if (timer.due > now) continue;
            callback = timer.callback;
            fired = timerId;
            timers.erase(timerId);  // one-shot
            break;
        }
    }
    if (callback == nullptr) return S_OK;
    // The lock is released by now, because Tick may call SetTimer or KillTimer, which take it
    // themselves.
    callback->Tick(fired);
    *dispatched = 1;
    return S_OK;
}

HRESULT TestSystem::MessageBox(const OLECHAR*, const OLECHAR* caption, std::uint32_t style,
                               std::int32_t* answer) {
    // Logged before the wait, so a test can see from another thread that the box is up while
    // holdMessageBox keeps it there.
    log.Add("MessageBox(" + Narrow(caption) + "," + std::to_string(style) + ")");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (holdMessageBox && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    *answer = messageBoxAnswer;
    ++messageBoxesAnswered;
    return S_OK;
}

HRESULT TestSystem::CreatePage(IKnSettingsPage* page, void** handle) {
    // This reference is the one that ReleasePage or DestroyPages gives back.
    page->AddRef();
    pages.push_back(page);
    *handle = page;
    return S_OK;
}

int TestSystem::FireTimers() {
    std::map<std::uint32_t, Timer> due;
    {
        std::lock_guard<std::mutex> guard(timerLock);
        // Swapping the map out ignores due times and lets callbacks set timers freely: a timer set
        // during a Tick waits for the next call. KillTimer can't stop one that was already taken
        // out here.
        due.swap(timers);
    }
    for (auto& [timerId, timer] : due) timer.callback->Tick(timerId);
    return static_cast<int>(due.size());
}

bool TestSystem::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it counts even if it came true during the last
    // pump. The limit is not checked while a Tick runs, so a slow callback can overrun it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        BOOL dispatched = 0;
        PumpOne(&dispatched);
        if (!dispatched) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::map<std::uint32_t, std::uint32_t> TestSystem::TimerPeriods() {
    std::map<std::uint32_t, std::uint32_t> periods;
    std::lock_guard<std::mutex> guard(timerLock);
    for (const auto& [timerId, timer] : timers) periods[timerId] = timer.milliseconds;
    return periods;
}

// ---- host

#ifdef _WIN32
constexpr const char* kNowhere = "NUL";
#else
constexpr const char* kNowhere = "/dev/null";
#endif
// Where the console's texts go: opened once, before any test counts the process's descriptors.
std::FILE* const nowhere = std::fopen(kNowhere, "w");

IdeHost::IdeHost(const formats::DeviceRecord& device)
    : console(nowhere, nowhere, false),
      database(host::CreateDeviceDatabase(device)),
      device_(device) {
    // The IDE has tabs of its own before the plug-in's, so a plug-in that took the first id for
    // its own would be seen.
    for (int tab = 0; tab < 6; ++tab) {
        std::int32_t id = 0;
        outputWindow.CreateTab(&id, nullptr, 0);
    }
    Assemble(&toolbar);
}

IdeHost::~IdeHost() {
    // Pages go while the tool and services still exist, and the database is released only after
    // the tool that was given its pointer.
    system.DestroyPages();
    tool.reset();
    database->Release();
}

void IdeHost::Assemble(knqp::ToolbarService* toolbarService) {
    // Replaces any earlier tool along with its images, so image contents are lost and pointers
    // from Image() or Interface() must be fetched again.
    tool = std::make_unique<knqp::ToolHost>(knqp::HostParts{
        database, &outputWindow, &statusBar, &menu, toolbarService, &settings, &system});
    tool->Observe(&log);
    const knqp::DeviceAreas areas(device_);
    for (const knqp::AreaPlace& place : areas.All()) {
        // Area ends are inclusive, hence the + 1: 0x0000 to 0x7FFF makes 0x8000 bytes.
        tool->AddImage(std::make_unique<knqp::MemoryImage>(
            place.kind, place.ImageAddress(place.first), place.last - place.first + 1, nullptr));
    }
    // A first address above the last means the device has no test memory; the size computed below
    // would then be meaningless.
    if (areas.TestFirst() <= areas.TestLast()) {
        tool->AddImage(std::make_unique<knqp::MemoryImage>(
            kTestMemory, areas.TestFirst(), areas.TestLast() - areas.TestFirst() + 1, nullptr));
    }
}

void IdeHost::WithoutToolbar() { Assemble(nullptr); }

ULONG IdeHost::References() const {
    return tool->Held() + menu.Held() + toolbar.Held() + settings.Held() + system.Held();
}

std::size_t IdeHost::Written(std::uint32_t kind) {
    knqp::MemoryImage* image = Image(kind);
    if (image == nullptr) return 0;
    std::size_t written = 0;
    // Comparing the offset instead of an end address also works for an image that reaches the top
    // of the address space: base 0xFFFFFF00 plus size 0x100 would wrap to 0 and end the loop at
    // once.
    for (std::uint32_t address = image->Base(); address - image->Base() < image->Size();
         ++address) {
        if (image->WrittenByPlugin(address)) ++written;
    }
    return written;
}

}  // namespace testhost
