// The host's programmer-settings sheet: a real modeless property sheet made of the pages that a
// provider hands to the page adder, and the message loop of the host's thread that drives it.
#pragma once

// clang-format off
#include <windows.h>  // before the headers that build on it
#include <commctrl.h>
#include <prsht.h>
// clang-format on

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/plugin_interfaces.h"

namespace sheet {

class PageAdder final : public IKorvanPageAdder {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE AddPropertyPages(std::int32_t count, HPROPSHEETPAGE* pages) override;

    std::vector<HPROPSHEETPAGE> pages;

  private:
    std::atomic<ULONG> references_{0};
};

class SettingsService final : public IKorvanSettingsService {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE RegisterProvider(const OLECHAR* name,
                                               IKorvanPropertyPageProvider* provider,
                                               std::int32_t flags) override;
    HRESULT STDMETHODCALLTYPE UnregisterProvider(IKorvanPropertyPageProvider* provider) override;
    // Success only while the provider's sheet is on screen: the plug-in then locks its page.
    HRESULT STDMETHODCALLTYPE QueryProvider(IKorvanPropertyPageProvider* provider) override;
    // Builds the sheet from the provider's pages and shows it without waiting for it to close.
    HRESULT STDMETHODCALLTYPE ShowSettings(IKorvanPropertyPageProvider* provider,
                                           std::int32_t page) override;

    HWND Sheet() const { return sheet_; }
    const std::string& ProviderName() const { return providerName_; }
    int PagesAdded() const { return pagesAdded_; }
    // The page window at `index`, created when the sheet first showed it; null otherwise.
    HWND Page(int index) const;
    // Drops the provider; the plug-in's Shutdown does it too, this is for a host that outlives it.
    void Forget();

    // Dispatches the messages of the host's thread for `milliseconds`, the sheet's through
    // PropSheet_IsDialogMessage; a sheet closed by OK or Cancel is destroyed here.
    void Pump(DWORD milliseconds);
    // Pumps until `done` holds or `milliseconds` pass; answers `done` at the end.
    bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds);

  private:
    void DestroyEndedSheet();

    std::atomic<ULONG> references_{0};
    IKorvanPropertyPageProvider* provider_ = nullptr;
    std::string providerName_;
    HWND sheet_ = nullptr;
    int pagesAdded_ = 0;
};

}  // namespace sheet
