// A minimal Win32 tool host for the plug-in: its device database, an output window that writes to
// standard output, a status bar that counts progress, and the settings service of settings_sheet.h.
// Every object lives as long as the program; the counts only show what the plug-in still holds.
#pragma once

#include <atomic>
#include <string>

#include "hostapi/device_database.h"
#include "hostapi/host_services.h"
#include "tests/wine_sheet/settings_sheet.h"

namespace sheet {

class OutputWindow final : public IKorvanOutputWindow {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE CreateTab(std::int32_t* id, const OLECHAR* name,
                                        std::int32_t flags) override;
    HRESULT STDMETHODCALLTYPE DeleteTab(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE WriteText(std::int32_t id, const OLECHAR* text, std::int32_t colour,
                                        std::int32_t background, std::int32_t style,
                                        std::int32_t flags) override;
    HRESULT STDMETHODCALLTYPE CloseTab(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE ActivateTab(std::int32_t id) override;

    // Everything written to the tab so far (host thread only).
    const std::string& Text() const { return text_; }
    const std::string& TabName() const { return tabName_; }

  private:
    std::atomic<ULONG> references_{0};
    std::string text_;
    std::string tabName_;
};

class StatusBar final : public IKorvanStatusBar {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE SetStatusText(std::int32_t field, const OLECHAR* text) override;
    HRESULT STDMETHODCALLTYPE StartProgress(const OLECHAR* text) override;
    HRESULT STDMETHODCALLTYPE ClearProgress() override;
    HRESULT STDMETHODCALLTYPE StepProgress() override;
    HRESULT STDMETHODCALLTYPE StopProgress() override;

    int Started() const { return started_; }
    int Stopped() const { return stopped_; }
    const std::string& ProgressWord() const { return progressWord_; }

  private:
    std::atomic<ULONG> references_{0};
    int started_ = 0;
    int stopped_ = 0;
    std::string progressWord_;
};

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

    OutputWindow& Output() { return output_; }
    StatusBar& Status() { return status_; }
    SettingsService& Settings() { return settings_; }
    ULONG Held() const { return references_; }

  private:
    std::atomic<ULONG> references_{0};
    DeviceDatabase* database_;
    OutputWindow output_;
    StatusBar status_;
    SettingsService settings_;
};

// Ends the output tab's last line on standard output, so that other lines start on their own.
void EndOutputLine();

// UTF-16 text of the host interfaces as narrow text of the system code page.
std::string Narrow(const OLECHAR* text);

}  // namespace sheet
