/*
 * Plays the host's side of the plug-in interfaces in memory. Most calls leave one line of text in
 * a log, which tests compare as strings, while output text, memory bytes and button states are
 * kept beside it for direct inspection. Several answers come from members, so a test can make a
 * call fail. Timers have no thread of their own: SetTimer only stores them, and they run when
 * somebody calls PumpOne, RunUntil or FireTimers. Pages handed to CreatePage stay referenced until
 * DestroyPages.
 */
#include "substitute_host.h"

#include <cstring>
#include <thread>

namespace testhost {

// A null pointer gives an empty string. Each unit from 0x80 up becomes one '?', so the result is
// plain ASCII and log lines compare the same whatever the width of OLECHAR.
std::string Narrow(const OLECHAR* text) {
    std::string narrow;
    for (const OLECHAR* p = text; p != nullptr && *p != 0; ++p) {
        narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
    }
    return narrow;
}

void CallLog::Add(const std::string& call) {
    const std::lock_guard<std::mutex> guard(lock);
    calls.push_back(call);
}

// The copy is made under the lock, so the caller can walk through it while another thread goes on
// logging.
std::vector<std::string> CallLog::Calls() {
    const std::lock_guard<std::mutex> guard(lock);
    return calls;
}

// Works on the snapshot from Calls() and must not take the lock itself, because a std::mutex
// cannot be locked twice by one thread. The match is anchored at the start: "Advise(" finds
// "Advise(1,2)" but not "Unadvise(1,2)".
std::vector<std::string> CallLog::Matching(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : Calls()) {
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    }
    return found;
}

void CallLog::Clear() {
    const std::lock_guard<std::mutex> guard(lock);
    calls.clear();
}

namespace {

// Shared QueryInterface for objects with a single interface. `Interface` cannot be deduced and is
// named by the caller; IUnknown is answered with the same pointer as that interface. Success adds
// a reference that the caller has to release, and failure sets the result to null.
template <typename Interface, typename Object>
HRESULT Answer(Object* self, REFIID iid, REFIID wanted, void** object) {
    if (iid == IID_IUnknown || iid == wanted) {
        *object = static_cast<Interface*>(self);
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace

// ---- output window

HRESULT OutputWindow::QueryInterface(REFIID iid, void** object) {
    return Answer<IKorvanOutputWindow>(this, iid, IID_IKorvanOutputWindow, object);
}
HRESULT OutputWindow::CreateTab(std::int32_t* id, const OLECHAR* name, std::int32_t flags) {
    log.Add("CreateTab(" + Narrow(name) + "," + std::to_string(flags) + ")");
    *id = kTabId;
    return S_OK;
}
HRESULT OutputWindow::DeleteTab(std::int32_t id) {
    log.Add("DeleteTab(" + std::to_string(id) + ")");
    return S_OK;
}
// The log line holds only the numbers, such as "WriteText(7,-1,-1,-1,0)", and the text goes to
// `writes`. The log's own lock is released before this object's lock is taken, so the two are
// never held together.
HRESULT OutputWindow::WriteText(std::int32_t id, const OLECHAR* text, std::int32_t a,
                                std::int32_t b, std::int32_t c, std::int32_t d) {
    log.Add("WriteText(" + std::to_string(id) + "," + std::to_string(a) + "," +
            std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d) + ")");
    const std::lock_guard<std::mutex> guard(lock);
    writes.push_back(Narrow(text));
    return S_OK;
}
HRESULT OutputWindow::CloseTab(std::int32_t id) {
    log.Add("CloseTab(" + std::to_string(id) + ")");
    return S_OK;
}
HRESULT OutputWindow::ActivateTab(std::int32_t id) {
    log.Add("ActivateTab(" + std::to_string(id) + ")");
    return S_OK;
}
// Joins the writes without separators, which suits tests that do not care how the text was split
// over calls.
std::string OutputWindow::Text() {
    std::string all;
    for (const std::string& write : Writes()) all += write;
    return all;
}
std::vector<std::string> OutputWindow::Writes() {
    const std::lock_guard<std::mutex> guard(lock);
    return writes;
}
// Forgets the texts only; the lines already in the call log stay.
void OutputWindow::Clear() {
    const std::lock_guard<std::mutex> guard(lock);
    writes.clear();
}

// ---- status bar

HRESULT StatusBar::QueryInterface(REFIID iid, void** object) {
    return Answer<IKorvanStatusBar>(this, iid, IID_IKorvanStatusBar, object);
}
HRESULT StatusBar::SetStatusText(std::int32_t field, const OLECHAR* text) {
    log.Add("SetStatusText(" + std::to_string(field) + "," + Narrow(text) + ")");
    return S_OK;
}
HRESULT StatusBar::StartProgress(const OLECHAR* text) {
    log.Add("StartProgress(" + Narrow(text) + ")");
    return S_OK;
}
// Progress calls without arguments are logged as the bare name, with no parentheses.
HRESULT StatusBar::ClearProgress() {
    log.Add("ClearProgress");
    return S_OK;
}
HRESULT StatusBar::StepProgress() {
    log.Add("StepProgress");
    return S_OK;
}
HRESULT StatusBar::StopProgress() {
    log.Add("StopProgress");
    return S_OK;
}

// ---- memory image

HRESULT MemoryImage::QueryInterface(REFIID iid, void** object) {
    // The second interface is handled here because Answer knows only one. IUnknown still goes
    // through Answer, so it always yields the memory image pointer.
    if (iid == IID_IKorvanEventSource) {
        *object = static_cast<IKorvanEventSource*>(this);
        AddRef();
        return S_OK;
    }
    return Answer<IKorvanMemoryImage>(this, iid, IID_IKorvanMemoryImage, object);
}
// The image is sparse: an address that was never written reads as 0xFF. After a write of two bytes
// at 0x10, reading four from there gives those two and then 0xFF twice. A failing readResult
// returns before the buffer or the count is touched.
HRESULT MemoryImage::ReadMemory(std::uint32_t address, std::uint32_t count, std::uint8_t* buffer,
                                std::uint32_t* done) {
    const std::lock_guard<std::mutex> guard(lock);
    if (FAILED(readResult)) return readResult;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto found = bytes.find(address + i);
        buffer[i] = found != bytes.end() ? found->second : 0xFF;
    }
    *done = count;
    return S_OK;
}
HRESULT MemoryImage::WriteMemory(std::uint32_t address, std::uint32_t count,
                                 const std::uint8_t* buffer, std::uint32_t* done) {
    const std::lock_guard<std::mutex> guard(lock);
    // Later writes replace earlier ones byte by byte. readResult plays no part here, so an image
    // set to fail its reads can still be filled.
    for (std::uint32_t i = 0; i < count; ++i) bytes[address + i] = buffer[i];
    *done = count;
    return S_OK;
}
// The sink is not kept, so it is never called back. The kind in the log line tells which image was
// meant.
HRESULT MemoryImage::Advise(IKorvanMemorySink*, std::int32_t cookie) {
    log.Add("Advise(" + std::to_string(kind) + "," + std::to_string(cookie) + ")");
    return S_OK;
}
HRESULT MemoryImage::Unadvise(IKorvanMemorySink*, std::int32_t cookie) {
    log.Add("Unadvise(" + std::to_string(kind) + "," + std::to_string(cookie) + ")");
    return S_OK;
}
HRESULT MemoryImage::NotifyChanged(IKorvanMemorySink*) {
    log.Add("NotifyChanged(" + std::to_string(kind) + ")");
    return S_OK;
}
std::uint8_t MemoryImage::At(std::uint32_t address) {
    const std::lock_guard<std::mutex> guard(lock);
    // find is used because operator[] would insert the address and so raise the count that
    // Written() returns.
    const auto found = bytes.find(address);
    return found != bytes.end() ? found->second : 0xFF;
}
std::size_t MemoryImage::Written() {
    const std::lock_guard<std::mutex> guard(lock);
    // Counts distinct addresses: rewriting a byte adds nothing, while writing 0xFF to a new
    // address does count although it reads the same as before.
    return bytes.size();
}

// ---- menu, command state, toolbar, page adder

HRESULT Menu::QueryInterface(REFIID iid, void** object) {
    return Answer<IKorvanMenu>(this, iid, IID_IKorvanMenu, object);
}
HRESULT Menu::AddItem(const KorvanMenuItem* item) {
    char flags[16];
    // Flags are logged as eight hexadecimal digits, the other numbers in decimal. An item without
    // text shows "-", which keeps it apart from one whose text is empty.
    std::snprintf(flags, sizeof flags, "%08X", item->flags);
    log.Add("AddItem(" + std::to_string(item->commandId) + "," + flags + "," +
            std::to_string(item->kind) + "," + (item->text != nullptr ? Narrow(item->text) : "-") +
            ")");
    return S_OK;
}
HRESULT Menu::RemoveItem(std::int32_t id) {
    log.Add("RemoveItem(" + std::to_string(id) + ")");
    return S_OK;
}

HRESULT CommandState::QueryInterface(REFIID iid, void** object) {
    return Answer<IKorvanCommandState>(this, iid, IID_IKorvanCommandState, object);
}
HRESULT CommandState::SetCommandState(std::int32_t id, std::int32_t disabled) {
    // Keeps every pair in order of arrival, so repeated changes to one command remain visible. The
    // toolbar's `disabled` holds only the latest state for each button.
    calls.emplace_back(id, disabled);
    return S_OK;
}

HRESULT Toolbar::QueryInterface(REFIID iid, void** object) {
    return Answer<IKorvanToolbar>(this, iid, IID_IKorvanToolbar, object);
}
HRESULT Toolbar::AddBitmap(std::int32_t count, HBITMAP bitmap, std::int32_t reserved,
                           std::uint32_t maskColour) {
    char mask[16];
    std::snprintf(mask, sizeof mask, "%06X", maskColour);
    log.Add("AddBitmap(" + std::to_string(count) + "," + std::to_string(reserved) + "," + mask +
            ")");
#ifdef _WIN32
    // A Windows bitmap is a handle, not the file.
    const std::uint8_t* file = nullptr;
    (void)bitmap;
#else
    const auto* file = static_cast<const std::uint8_t*>(bitmap);
#endif
    // "BM" opens a Windows bitmap file, whose header has the width at byte 18, the height at 22
    // and the bits per pixel at 28. Without that mark, or with a null pointer, the recorded
    // measures stay as they were.
    if (file != nullptr && file[0] == 'B' && file[1] == 'M') {
        // memcpy is used because offsets 18 and 22 are not multiples of four, so reading them
        // through an integer pointer would be misaligned.
        std::memcpy(&bitmapWidth, file + 18, 4);
        std::memcpy(&bitmapHeight, file + 22, 4);
        // The field is two bytes wide, so it is read into a variable of that size before it goes
        // to the member.
        std::uint16_t bits = 0;
        std::memcpy(&bits, file + 28, 2);
        bitmapBits = bits;
    }
    return S_OK;
}
HRESULT Toolbar::AddButton(const KorvanToolbarButton* button) {
    log.Add("AddButton(" + std::to_string(button->commandId) + "," +
            std::to_string(button->imageSelector) + "," + Narrow(button->caption) + ")");
    return S_OK;
}
HRESULT Toolbar::RemoveButton(std::int32_t id) {
    log.Add("RemoveButton(" + std::to_string(id) + ")");
    return S_OK;
}
HRESULT Toolbar::SetButtonState(std::int32_t id, std::int32_t state) {
    log.Add("SetButtonState(" + std::to_string(id) + "," + std::to_string(state) + ")");
    disabled[id] = state;
    return S_OK;
}

HRESULT PageAdder::QueryInterface(REFIID iid, void** object) {
    return Answer<IKorvanPageAdder>(this, iid, IID_IKorvanPageAdder, object);
}
HRESULT PageAdder::AddPropertyPages(std::int32_t count, HPROPSHEETPAGE* added) {
    // Each call replaces the earlier list, and the handles are recorded even when `result` is a
    // failure.
    pages.assign(added, added + count);
    return result;
}

// ---- host

Host::Host(DeviceDatabase* deviceDatabase) : database(deviceDatabase) {}

Host::~Host() { DestroyPages(); }

// Destroy comes before Release because the release may drop the last reference. Emptying the list
// makes a second call harmless, so pages can be destroyed early and the destructor then finds
// nothing to do.
void Host::DestroyPages() {
    for (IKnSettingsPage* page : pages) {
        page->Destroy();
        page->Release();
    }
    pages.clear();
}

HRESULT Host::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered through one fixed interface, so that every query for it gives the same
    // pointer. The toolbar and platform services can be withheld by their flags, which makes the
    // host look like one that does not offer them.
    if (iid == IID_IUnknown || iid == IID_IKorvanToolHost) {
        *object = static_cast<IKorvanToolHost*>(this);
    } else if (iid == IID_IKorvanMenuService) {
        *object = static_cast<IKorvanMenuService*>(this);
    } else if (iid == IID_IKorvanToolbarService && offerToolbarService) {
        *object = static_cast<IKorvanToolbarService*>(this);
    } else if (iid == IID_IKorvanSettingsService) {
        *object = static_cast<IKorvanSettingsService*>(this);
    } else if (iid == IID_IKorvanEventSource) {
        *object = static_cast<IKorvanEventSource*>(this);
    } else if (iid == IID_IKnPlatformServices && offerPlatformServices) {
        *object = static_cast<IKnPlatformServices*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// A failing databaseResult comes with a null pointer. On success the database is passed on without
// an added reference.
HRESULT Host::GetDeviceDatabase(DeviceDatabase** result) {
    log.Add("GetDeviceDatabase");
    *result = SUCCEEDED(databaseResult) ? database : nullptr;
    return databaseResult;
}

// Kinds are compared as whole values, not tested bit by bit: 0x8 is the EEPROM image, but 0x9
// matches nothing and gives null, which GetMemoryImage turns into E_INVALIDARG.
MemoryImage* Host::ImageOfKind(std::uint32_t kind) {
    switch (kind) {
        case 0x1:
            return &program;
        case 0x8:
            return &eeprom;
        case 0x20:
            return &config;
        case 0x40:
            return &id;
        case 0x100:
            return &test;
        default:
            return nullptr;
    }
}

// The kind is logged in decimal, so 0x100 appears as "GetMemoryImage(256)". No reference is added
// for the image, unlike for the output window and the status bar below.
HRESULT Host::GetMemoryImage(std::uint32_t kind, IKorvanMemoryImage** image) {
    log.Add("GetMemoryImage(" + std::to_string(kind) + ")");
    *image = ImageOfKind(kind);
    return *image != nullptr ? S_OK : E_INVALIDARG;
}

HRESULT Host::GetOutputWindow(IKorvanOutputWindow** window) {
    outputWindow.AddRef();
    *window = &outputWindow;
    return S_OK;
}

HRESULT Host::GetStatusBar(IKorvanStatusBar** bar) {
    statusBar.AddRef();
    *bar = &statusBar;
    return S_OK;
}

namespace {
// The group is reduced to a readable word, so a log line shows whether the right one was passed
// without spelling out a GUID.
std::string GroupText(REFGUID group) {
    return group == ProgrammerGroupId ? "ProgrammerGroupId" : "other group";
}
}  // namespace

// Providers are only logged, not stored, so registering never leads to a call back into the
// plug-in.
HRESULT Host::Register(IKorvanMenuProvider*, REFGUID group) {
    log.Add("MenuRegister(" + GroupText(group) + ")");
    return S_OK;
}
HRESULT Host::Unregister(IKorvanMenuProvider*) {
    log.Add("MenuUnregister");
    return S_OK;
}
HRESULT Host::Register(const OLECHAR* name, IKorvanToolbarProvider*, REFGUID group) {
    log.Add("ToolbarRegister(" + Narrow(name) + "," + GroupText(group) + ")");
    return S_OK;
}
HRESULT Host::Unregister(IKorvanToolbarProvider*) {
    log.Add("ToolbarUnregister");
    return S_OK;
}

HRESULT Host::RegisterProvider(const OLECHAR* name, IKorvanPropertyPageProvider*,
                               std::int32_t flags) {
    log.Add("RegisterProvider(" + Narrow(name) + "," + std::to_string(flags) + ")");
    return S_OK;
}
HRESULT Host::UnregisterProvider(IKorvanPropertyPageProvider*) {
    log.Add("UnregisterProvider");
    return S_OK;
}
HRESULT Host::QueryProvider(IKorvanPropertyPageProvider*) {
    log.Add("QueryProvider");
    return queryProviderResult;
}
HRESULT Host::ShowSettings(IKorvanPropertyPageProvider*, std::int32_t page) {
    log.Add("ShowSettings(" + std::to_string(page) + ")");
    return showSettingsResult;
}

HRESULT Host::Advise(IKorvanMemorySink*, std::int32_t) {
    log.Add("HostAdvise");
    return S_OK;
}
// The cookie is logged here but not in Advise, so a test can check which registration was
// withdrawn.
HRESULT Host::Unadvise(IKorvanMemorySink*, std::int32_t cookie) {
    log.Add("HostUnadvise(" + std::to_string(cookie) + ")");
    return S_OK;
}
HRESULT Host::NotifyChanged(IKorvanMemorySink*) {
    log.Add("HostNotifyChanged");
    return S_OK;
}

// The id is stored while the lock is held. A thread that pumps needs the same lock, so the timer
// cannot fire before its id has been written.
HRESULT Host::SetTimer(std::uint32_t milliseconds, IKnTimerCallback* callback,
                       std::uint32_t* timerId) {
    std::lock_guard<std::mutex> lock(timerLock);
    *timerId = nextTimerId++;
    timers[*timerId] = {milliseconds,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
                        callback};
    return S_OK;
}

// Erasing an unknown id does nothing, so killing a timer that has already fired succeeds as well.
HRESULT Host::KillTimer(std::uint32_t timerId) {
    std::lock_guard<std::mutex> lock(timerLock);
    timers.erase(timerId);
    return S_OK;
}

HRESULT Host::HurryTimers(IKnTimerCallback* callback) {
    {
        std::lock_guard<std::mutex> lock(timerLock);
        const auto now = std::chrono::steady_clock::now();
        for (auto& [timerId, timer] : timers) {
            // Only pending timers of this callback are moved, and overdue ones keep their time.
            // Nothing runs here; the next PumpOne finds them due.
            if (timer.callback == callback && timer.due > now) timer.due = now;
        }
    }
    ++timersHurried;
    return S_OK;
}

// Runs at most one timer. The map is ordered by id, so among several due timers the one set first
// goes first, even if another was due earlier.
HRESULT Host::PumpOne(BOOL* dispatched) {
    *dispatched = 0;
    IKnTimerCallback* callback = nullptr;
    std::uint32_t fired = 0;
    {
        std::lock_guard<std::mutex> lock(timerLock);
        const auto now = std::chrono::steady_clock::now();
        for (auto& [timerId, timer] : timers) {
            if (timer.due > now) continue;
            callback = timer.callback;
            // The id is copied before the erase, which leaves `timerId` referring to a removed
            // element. The break that follows keeps the loop from advancing an invalid iterator.
            fired = timerId;
            timers.erase(timerId);  // one-shot
            break;
        }
    }
    if (callback == nullptr) return S_OK;
    // The lock has been released by now. A callback that sets or kills a timer takes it again, and
    // would block forever if it were still held.
    callback->Tick(fired);
    *dispatched = 1;
    return S_OK;
}

HRESULT Host::MessageBox(const OLECHAR* text, const OLECHAR* caption, std::uint32_t style,
                         std::int32_t* answer) {
    // Logged before the wait, so another thread can see that the box is open while it is being
    // held.
    log.Add("MessageBox(" + Narrow(caption) + "," + std::to_string(style) + ")");
    (void)text;
    std::this_thread::sleep_for(messageBoxDelay);
    // A held box gives up after 20 seconds, so a test that never releases it fails instead of
    // hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (holdMessageBox && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    *answer = messageBoxAnswer;
    ++messageBoxesAnswered;
    return S_OK;
}

HRESULT Host::CreatePage(IKnSettingsPage* page, void** handle) {
    // The reference taken here is the one DestroyPages releases. The page pointer itself serves as
    // the handle.
    page->AddRef();
    pages.push_back(page);
    *handle = page;
    return S_OK;
}

int Host::FireTimers() {
    std::map<std::uint32_t, Timer> due;
    {
        std::lock_guard<std::mutex> lock(timerLock);
        // Takes all timers at once, due or not, and leaves an empty map. A timer set by one of the
        // callbacks therefore waits for the next round: with three pending and one that sets
        // itself again, the result is 3 and one remains. Killing a timer from a callback does not
        // stop one already taken.
        due.swap(timers);
    }
    for (auto& [timerId, timer] : due) timer.callback->Tick(timerId);
    return static_cast<int>(due.size());
}

bool Host::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        BOOL dispatched = 0;
        PumpOne(&dispatched);
        // Sleeps only when nothing was due, so a backlog of timers is worked off without delay.
        // The limit is checked between ticks and cannot interrupt one.
        if (!dispatched) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::map<std::uint32_t, std::uint32_t> Host::TimerPeriods() {
    std::map<std::uint32_t, std::uint32_t> periods;
    std::lock_guard<std::mutex> lock(timerLock);
    // Gives the period asked for, not the time left, so HurryTimers does not change what is seen
    // here.
    for (const auto& [timerId, timer] : timers) periods[timerId] = timer.milliseconds;
    return periods;
}

}  // namespace testhost
