// One run of the plug-in inside knqp, as the IDE runs it: load it through its exports, give it
// the host's services and the selected device, let it build its menu and toolbar, run its
// operations on the host's event loop, and shut it down.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/device_database_file.h"
#include "host/cli/console.h"
#include "host/cli/device_areas.h"
#include "host/cli/progress_display.h"
#include "host/cli/question.h"
#include "host/ide/host_system.h"
#include "host/ide/memory_image.h"
#include "host/ide/menu_service.h"
#include "host/ide/output_window.h"
#include "host/ide/plugin_library.h"
#include "host/ide/settings_service.h"
#include "host/ide/status_bar.h"
#include "host/ide/tool_host.h"
#include "host/ide/toolbar_service.h"
#include "hostapi/plugin_interfaces.h"

namespace knqp {

// The Settings command of the plug-in's menu.
constexpr std::int32_t kSettingsCommand = 106;

class Session {
public:
    Session(Console& console, Questioner& questioner, const formats::DeviceRecord& device,
            const DeviceAreas& areas);
    ~Session();

    // Loads the plug-in and initialises it for the device; false with a message.
    bool Start(std::string* error);
    // Shows the settings sheet through the plug-in's menu; `handler` operates its pages.
    HRESULT ShowSettings(SheetHandler handler);
    // Why the last ShowSettings had no sheet to hand to its handler; empty when it had one.
    const std::string& SheetError() const { return settings_.SheetError(); }

    struct Outcome {
        bool ended = false;  // the plug-in finished the operation
        std::string text;    // what it wrote to its output tab meanwhile
        double seconds = 0;  // from the start to the end
        // From the start to the first image byte moved (the end of a program's erase); below
        // 0 when none moved.
        double untilFirstMoved = -1;
    };
    // Starts an operation with `start` and runs the event loop until the plug-in has finished it.
    // `expectedBytes`: image bytes the operation moves, for the progress display (0: unknown).
    Outcome Run(const std::function<HRESULT(IKorvanProgrammer*)>& start,
                std::uint64_t expectedBytes);

    MemoryImage* Image(std::uint32_t kind) { return host_->Image(kind); }
    // Everything the plug-in wrote to its output tab so far.
    const std::string& OutputText() const { return output_.Text(); }
    // While held, the plug-in's texts are kept in OutputText() only.
    void HoldOutput(bool held) { output_.Hold(held); }
    void Stop();

private:
    const formats::DeviceRecord& device_;
    ProgressDisplay progress_;
    std::unique_ptr<HostSystem> system_;
    OutputWindow output_;
    StatusBar statusBar_;
    MenuService menu_;
    ToolbarService toolbar_;
    SettingsService settings_;
    std::unique_ptr<ToolHost> host_;
    DeviceDatabase* database_ = nullptr;
    PluginLibrary library_;
    IKorvanToolPlugin* plugin_ = nullptr;
    IKorvanProgrammer* programmer_ = nullptr;
};

}  // namespace knqp
