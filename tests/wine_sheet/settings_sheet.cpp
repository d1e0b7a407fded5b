/*
 * Plays the host side of the settings sheet: a provider registers, `ShowSettings` collects its
 * pages through a `PageAdder` and builds one modeless sheet from them, and the pump loops carry
 * its messages. `sheet_` is set while that sheet exists and decides what `QueryProvider`, `Page`
 * and a second `ShowSettings` do. The sheet lives on the caller's thread, so it reacts while that
 * thread pumps, and the pump is also what destroys it once it has ended.
 */
#include "tests/wine_sheet/settings_sheet.h"

#include "host/ide/com_object.h"
#include "tests/wine_sheet/tool_host.h"

namespace sheet {
namespace {

constexpr char kSheetCaption[] = "Programmer Settings";

}  // namespace

HRESULT PageAdder::QueryInterface(REFIID iid, void** object) {
    return knqp::QueryOne(this, IID_IKorvanPageAdder, iid, object);
}

HRESULT PageAdder::AddPropertyPages(std::int32_t count, HPROPSHEETPAGE* added) {
    if (count < 0 || (count > 0 && added == nullptr)) return E_INVALIDARG;
    for (std::int32_t i = 0; i < count; ++i) pages.push_back(added[i]);
    return S_OK;
}

HRESULT SettingsService::QueryInterface(REFIID iid, void** object) {
    return knqp::QueryOne(this, IID_IKorvanSettingsService, iid, object);
}

HRESULT SettingsService::RegisterProvider(const OLECHAR* name,
                                          IKorvanPropertyPageProvider* provider, std::int32_t) {
    if (provider == nullptr) return E_POINTER;
    // Registering the same provider again takes no second reference, but the name below is still
    // replaced. A new provider is referenced before the old one is released.
    if (provider != provider_) {
        provider->AddRef();
        if (provider_ != nullptr) provider_->Release();
        provider_ = provider;
    }
    providerName_ = Narrow(name);
    return S_OK;
}

HRESULT SettingsService::UnregisterProvider(IKorvanPropertyPageProvider* provider) {
    if (provider == nullptr || provider != provider_) return S_FALSE;
    provider_->Release();
    provider_ = nullptr;
    return S_OK;
}

HRESULT SettingsService::QueryProvider(IKorvanPropertyPageProvider* provider) {
    return provider != nullptr && provider == provider_ && sheet_ != nullptr ? S_OK : E_FAIL;
}

HRESULT SettingsService::ShowSettings(IKorvanPropertyPageProvider* provider, std::int32_t page) {
    if (provider == nullptr || provider != provider_) return E_INVALIDARG;
    // A sheet already open is turned to `page`; no pages are collected a second time.
    if (sheet_ != nullptr) {
        PropSheet_SetCurSel(sheet_, nullptr, page);
        return S_OK;
    }
    // Lives on the stack: its `Release` only counts and deletes nothing.
    PageAdder adder;
    const HRESULT added = provider->AddPages(&adder);
    if (FAILED(added)) return added;
    pagesAdded_ = static_cast<int>(adder.pages.size());
    if (adder.pages.empty()) return E_FAIL;

    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_MODELESS;
    header.hwndParent = nullptr;
    header.hInstance = GetModuleHandleA(nullptr);
    header.pszCaption = kSheetCaption;
    header.nPages = static_cast<UINT>(adder.pages.size());
    header.nStartPage = static_cast<UINT>(page);
    header.phpage = adder.pages.data();
    // A modeless sheet returns its window handle here, while 0 and -1 both mean failure.
    const INT_PTR shown = PropertySheetA(&header);
    if (shown == 0 || shown == -1) {
        // A sheet that was never made does not consume its pages.
        for (HPROPSHEETPAGE handle : adder.pages) DestroyPropertySheetPage(handle);
        return E_FAIL;
    }
    sheet_ = reinterpret_cast<HWND>(shown);
    return S_OK;
}

HWND SettingsService::Page(int index) const {
    return sheet_ == nullptr ? nullptr : PropSheet_IndexToHwnd(sheet_, index);
}

void SettingsService::Forget() {
    if (provider_ != nullptr) provider_->Release();
    provider_ = nullptr;
}

void SettingsService::DestroyEndedSheet() {
    // A modeless sheet ended by OK or Cancel has no current page; its owner destroys it.
    if (sheet_ != nullptr && PropSheet_GetCurrentPageHwnd(sheet_) == nullptr) {
        DestroyWindow(sheet_);
        sheet_ = nullptr;
    }
}

void SettingsService::Pump(DWORD milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

bool SettingsService::PumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (sheet_ == nullptr || !PropSheet_IsDialogMessage(sheet_, &message)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            // Done after each message, so that the next one is not offered to a sheet that has
            // just ended.
            DestroyEndedSheet();
        }
        DestroyEndedSheet();
        if (done()) return true;
        // The unsigned difference stays right when the tick count wraps. `done` is tested first,
        // so 0 milliseconds still gives one test.
        if (GetTickCount() - start >= milliseconds) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

}  // namespace sheet
