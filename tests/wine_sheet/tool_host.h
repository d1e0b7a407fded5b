// A minimal Win32 tool host for the plug-in: its device database, knqp's output window (writing to
// standard output) and status bar (counting progress), and the settings service of
// settings_sheet.h. Every object lives as long as the program; the counts only show what the
// plug-in still holds.
#pragma once

#include <atomic>
#include <string>

#include "host/cli/console.h"
#include "host/cli/progress_display.h"
#include "host/ide/output_window.h"
#include "host/ide/status_bar.h"
#include "hostapi/device_database.h"
#include "hostapi/host_services.h"
#include "tests/wine_sheet/settings_sheet.h"

namespace sheet {

// Standard output of the program, which the output tab writes to; no progress line is drawn.
knqp::Console& ProgramConsole();

class ToolHost final : public IKorvanToolHost {
  public:
    // `database` is lent to the plug-in; the host keeps the reference it is given.
    explicit ToolHost(DeviceDatabase* database) : database_(database) {}
    ~ToolHost();
    ToolHost(const ToolHost&) = delete;
    ToolHost& operator=(const ToolHost&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE GetDeviceDatabase(DeviceDatabase** database) override;
    // This host keeps no memory images; the plug-in then leaves the areas alone.
    HRESULT STDMETHODCALLTYPE GetMemoryImage(std::uint32_t kind,
                                             IKorvanMemoryImage** image) override;
    HRESULT STDMETHODCALLTYPE GetOutputWindow(IKorvanOutputWindow** window) override;
    HRESULT STDMETHODCALLTYPE GetStatusBar(IKorvanStatusBar** statusBar) override;

    knqp::OutputWindow& Output() { return output_; }
    knqp::StatusBar& Status() { return status_; }
    SettingsService& Settings() { return settings_; }
    ULONG Held() const { return references_; }

  private:
    std::atomic<ULONG> references_{0};
    DeviceDatabase* database_;
    knqp::ProgressDisplay progress_{ProgramConsole()};
    knqp::OutputWindow output_{ProgramConsole()};
    knqp::StatusBar status_{progress_};
    SettingsService settings_;
};

// Ends the output tab's last line on standard output, so that other lines start on their own.
void EndOutputLine();

// UTF-16 text of the host interfaces as narrow text of the system code page.
std::string Narrow(const OLECHAR* text);

}  // namespace sheet
