/*
 * Carries the plug-in from loading to shutdown. The constructor builds the host's services and
 * memory images, Start hands them to the plug-in and obtains its programmer interface, and
 * ShowSettings and Run then work through the menu and that interface. Run needs a Start that
 * returned true, since it passes programmer_ on unchecked. An operation's end is seen through the
 * status bar's counts of starts and stops, not through a return value.
 */
#include "host/cli/session.h"

#include "host/ide/device_database.h"

#include <chrono>

namespace knqp {

Session::Session(Console& console, Questioner& questioner, const formats::DeviceRecord& device,
                 const DeviceAreas& areas)
    : device_(device),
      progress_(console),
      system_(HostSystem::Create(console, questioner)),
      output_(console),
      statusBar_(progress_),
      settings_(*system_) {
    database_ = host::CreateDeviceDatabase(device_);
    host_ = std::make_unique<ToolHost>(HostParts{database_, &output_, &statusBar_, &menu_,
                                                 &toolbar_, &settings_, system_.get()});
    for (const AreaPlace& place : areas.All()) {
        // The image is based at the area's image address, which can differ from its device
        // address; its size is the same in both.
        std::uint32_t base = place.ImageAddress(place.first);
        host_->AddImage(std::make_unique<MemoryImage>(place.kind, base,
                                                      place.last - place.first + 1, &progress_));
    }
    if (areas.TestFirst() <= areas.TestLast()) {
        host_->AddImage(std::make_unique<MemoryImage>(
            kTestMemory, areas.TestFirst(), areas.TestLast() - areas.TestFirst() + 1, &progress_));
    }
}

// The plug-in is stopped while the services it was given still exist, and the database reference
// is dropped after that.
Session::~Session() {
    Stop();
    if (database_) database_->Release();
}

bool Session::Start(std::string* error) {
    if (!database_) {
        *error = "out of memory";
        return false;
    }
    if (!library_.Load(error)) return false;
    plugin_ = library_.CreatePlugin(error);
    if (!plugin_) return false;
    HRESULT result = plugin_->SetHost(static_cast<IKorvanToolHost*>(host_.get()));
    if (SUCCEEDED(result)) result = plugin_->Initialize(0);
    if (FAILED(result)) {
        *error = "the plug-in " + library_.Path() + " refused to start for " + device_.name;
        // Initialisation did not succeed, so the plug-in is released without Shutdown; the null
        // pointer makes a later Stop do nothing.
        plugin_->Release();
        plugin_ = nullptr;
        return false;
    }
    plugin_->QueryInterface(IID_IKorvanProgrammer, reinterpret_cast<void**>(&programmer_));
    if (!programmer_) {
        *error = library_.Path() + " is not a programmer plug-in";
        // Here the plug-in is already initialised, so it needs the full Stop with its Shutdown.
        Stop();
        return false;
    }
    menu_.Build();
    toolbar_.Create();
    return true;
}

HRESULT Session::ShowSettings(SheetHandler handler) {
    settings_.SetSheetHandler(std::move(handler));
    HRESULT result = E_FAIL;
    // A command that could not be chosen counts as a failure, whatever `result` holds. The handler
    // is installed for this one call only.
    if (!menu_.Choose(kSettingsCommand, &result)) result = E_FAIL;
    settings_.SetSheetHandler(nullptr);
    return result;
}

Session::Outcome Session::Run(const std::function<HRESULT(IKorvanProgrammer*)>& start,
                              std::uint64_t expectedBytes) {
    Outcome outcome;
    // Output and starts are cumulative over the session, so both are marked before the operation
    // begins.
    std::size_t mark = output_.Text().size();
    int starts = statusBar_.Starts();
    progress_.Expect(expectedBytes);
    const auto started = std::chrono::steady_clock::now();
    start(programmer_);
    outcome.ended = system_->RunUntil([&] {
        // If 3 starts and 3 stops were counted before, equal counts alone would end the wait at
        // once. It takes a fourth start and then its stop.
        return statusBar_.Starts() > starts && statusBar_.Stops() == statusBar_.Starts();
    });
    const auto ended = std::chrono::steady_clock::now();
    outcome.seconds = std::chrono::duration<double>(ended - started).count();
    std::chrono::steady_clock::time_point moved;
    if (progress_.FirstMoved(&moved)) {
        outcome.untilFirstMoved = std::chrono::duration<double>(moved - started).count();
    }
    outcome.text = output_.Text().substr(mark);
    return outcome;
}

// May be called again: a second call finds no plug-in and returns. The programmer interface is
// released before Shutdown and the plug-in's own reference last; programmer_ is null when Start
// failed to get it.
void Session::Stop() {
    if (!plugin_) return;
    menu_.Remove();
    toolbar_.Destroy();
    if (programmer_) {
        programmer_->Release();
        programmer_ = nullptr;
    }
    plugin_->Shutdown();
    plugin_->Release();
    plugin_ = nullptr;
}

}  // namespace knqp
