#include "host/win32/property_sheet.h"

// clang-format off
#include <windows.h>  // before the headers that build on it
#include <commctrl.h>
#include <prsht.h>
// clang-format on

#include "host/ide/utf16.h"

namespace knqp {
namespace {

constexpr char kSheetCaption[] = "Programmer Settings";

// Keeps the sheet off the screen from the start: its template loses WS_VISIBLE before the
// window is made from it.
int CALLBACK HiddenSheetCallback(HWND, UINT message, LPARAM lParam) {
    if (message == PSCB_PRECREATE && lParam != 0) {
        auto* words = reinterpret_cast<WORD*>(lParam);
        // An extended template starts with version 1 and 0xFFFF; its style follows the help id
        // and the extended style.
        auto* style = words[1] == 0xFFFF
                          ? reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(lParam) + 12)
                          : reinterpret_cast<DWORD*>(lParam);
        *style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    return 0;
}

class SheetPage final : public IKnSettingsPage {
  public:
    SheetPage(HWND sheet, int index) : sheet_(sheet), index_(index) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IKnSettingsPage) {
            *object = static_cast<IKnSettingsPage*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Owned by the sheet object; the count is not what keeps it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetTitle(OLECHAR** title) override {
        if (!title) return E_POINTER;
        char text[128] = {};
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        HWND tabs = PropSheet_GetTabControl(sheet_);
        if (!tabs || !SendMessageA(tabs, TCM_GETITEMA, index_, reinterpret_cast<LPARAM>(&item))) {
            return E_FAIL;
        }
        *title = AllocTaskText(text);
        return *title ? S_OK : E_OUTOFMEMORY;
    }
    // A sheet knows its pages by handle and title only.
    HRESULT STDMETHODCALLTYPE GetTemplateId(std::int32_t*) override { return E_NOTIMPL; }

    // Showing the page makes its dialog, as a click on its tab does.
    HRESULT STDMETHODCALLTYPE Realise() override {
        PropSheet_SetCurSel(sheet_, nullptr, index_);
        page_ = PropSheet_IndexToHwnd(sheet_, index_);
        return page_ ? S_OK : E_FAIL;
    }

    HRESULT STDMETHODCALLTYPE Click(std::int32_t id) override {
        HWND control = nullptr;
        HRESULT usable = Usable(id, &control);
        if (FAILED(usable)) return usable;
        SendMessageA(control, BM_CLICK, 0, 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetText(std::int32_t id, const OLECHAR* text) override {
        HWND control = nullptr;
        HRESULT usable = Usable(id, &control);
        if (FAILED(usable)) return usable;
        // Typing into an edit field notifies the page as this does (EN_UPDATE, EN_CHANGE).
        return SetWindowTextA(control, ToUtf8(text).c_str()) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE SelectItem(std::int32_t id, std::int32_t index) override {
        HWND control = nullptr;
        HRESULT usable = Usable(id, &control);
        if (FAILED(usable)) return usable;
        if (SendMessageA(control, CB_SETCURSEL, index, 0) == CB_ERR && index != -1) {
            return E_INVALIDARG;
        }
        // Setting the selection sends no notification; a user's choice in the list does.
        SendMessageA(page_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(control));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetText(std::int32_t id, OLECHAR** text) override {
        if (!text) return E_POINTER;
        HWND control = nullptr;
        HRESULT found = Find(id, &control);
        if (FAILED(found)) return found;
        char buffer[512] = {};
        GetWindowTextA(control, buffer, sizeof buffer);
        *text = AllocTaskText(buffer);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetCheck(std::int32_t id, std::int32_t* state) override {
        return Read(id, state, [](HWND control) {
            return static_cast<std::int32_t>(SendMessageA(control, BM_GETCHECK, 0, 0));
        });
    }
    HRESULT STDMETHODCALLTYPE GetSelection(std::int32_t id, std::int32_t* index) override {
        return Read(id, index, [](HWND control) {
            return static_cast<std::int32_t>(SendMessageA(control, CB_GETCURSEL, 0, 0));
        });
    }
    HRESULT STDMETHODCALLTYPE IsEnabled(std::int32_t id, BOOL* enabled) override {
        return Read(id, enabled, [](HWND control) { return IsWindowEnabled(control) ? 1 : 0; });
    }
    HRESULT STDMETHODCALLTYPE IsShown(std::int32_t id, BOOL* shown) override {
        return Read(id, shown, [](HWND control) { return Shown(control) ? 1 : 0; });
    }

    // A property sheet applies or cancels all its pages at once: see WindowsSheet::Ok and Cancel.
    HRESULT STDMETHODCALLTYPE Apply(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Help() override {
        if (!page_) return E_FAIL;
        PropSheet_PressButton(sheet_, PSBTN_HELP);
        return S_OK;
    }
    // The sheet destroys its pages when it closes.
    HRESULT STDMETHODCALLTYPE Destroy() override { return S_OK; }

  private:
    // Inside a hidden sheet every control is invisible on screen; its own style says whether the
    // page shows it.
    static bool Shown(HWND control) {
        return (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0;
    }
    HRESULT Find(std::int32_t id, HWND* control) const {
        if (!page_) return E_FAIL;
        *control = GetDlgItem(page_, id);
        return *control ? S_OK : E_INVALIDARG;
    }
    // One state of control `id` into `value`, as `read` finds it.
    template <typename Value, typename Reader>
    HRESULT Read(std::int32_t id, Value* value, Reader read) const {
        if (!value) return E_POINTER;
        HWND control = nullptr;
        HRESULT found = Find(id, &control);
        if (FAILED(found)) return found;
        *value = static_cast<Value>(read(control));
        return S_OK;
    }
    // A user can operate only a control that shows and is enabled.
    HRESULT Usable(std::int32_t id, HWND* control) const {
        HRESULT found = Find(id, control);
        if (FAILED(found)) return found;
        return Shown(*control) && IsWindowEnabled(*control) ? S_OK : E_FAIL;
    }

    HWND sheet_;
    int index_;
    HWND page_ = nullptr;
};

class WindowsSheet final : public Sheet {
  public:
    WindowsSheet(HWND sheet, std::size_t count, BoxWatcher& watcher)
        : sheet_(sheet), watcher_(watcher) {
        for (std::size_t i = 0; i < count; ++i) {
            owned_.push_back(std::make_unique<SheetPage>(sheet, static_cast<int>(i)));
            pages_.push_back(owned_.back().get());
        }
    }
    ~WindowsSheet() override {
        // Closing the sheet releases every page it holds, made or not.
        if (IsWindow(sheet_)) DestroyWindow(sheet_);
        Drain();
    }

    const std::vector<IKnSettingsPage*>& Pages() const override { return pages_; }

    void Ok() override {
        // As the OK button: the current page is left, then every page that was made applies.
        PropSheet_Apply(sheet_);
    }
    void Cancel() override { PropSheet_PressButton(sheet_, PSBTN_CANCEL); }

    bool ShowToUser(std::string*) override {
        watcher_.SetUserAtSheet(true);
        ShowWindow(sheet_, SW_SHOW);
        SetForegroundWindow(sheet_);
        MSG message;
        // OK and Cancel end a modeless sheet by leaving it without a current page.
        while (IsWindow(sheet_) && PropSheet_GetCurrentPageHwnd(sheet_)) {
            BOOL got = GetMessageA(&message, nullptr, 0, 0);
            if (got == 0 || got == -1) break;
            if (PropSheet_IsDialogMessage(sheet_, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        watcher_.SetUserAtSheet(false);
        // What PropertySheet returns for a modal sheet: above 0 once the pages have applied.
        applied_ = IsWindow(sheet_) && PropSheet_GetResult(sheet_) > 0;
        return true;
    }
    bool Applied() const override { return applied_; }

  private:
    // Messages the sheet's end left behind run now, while the pages' code is still loaded.
    static void Drain() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    HWND sheet_;
    bool applied_ = false;
    BoxWatcher& watcher_;
    std::vector<std::unique_ptr<SheetPage>> owned_;
    std::vector<IKnSettingsPage*> pages_;
};

}  // namespace

std::unique_ptr<Sheet> MakePropertySheet(const std::vector<HPROPSHEETPAGE>& pages,
                                         BoxWatcher& watcher, std::string* error) {
    std::vector<HPROPSHEETPAGE> handles(pages);
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_MODELESS | PSH_USECALLBACK | PSH_NOCONTEXTHELP;
    header.hwndParent = nullptr;
    header.hInstance = GetModuleHandleA(nullptr);
    header.pszCaption = kSheetCaption;
    header.nPages = static_cast<UINT>(handles.size());
    header.nStartPage = 0;
    header.phpage = handles.data();
    header.pfnCallback = HiddenSheetCallback;
    INT_PTR made = PropertySheetA(&header);
    if (made == 0 || made == -1) {
        *error = "the settings sheet cannot be created (Windows error " +
                 std::to_string(GetLastError()) +
                 "): knqp needs a desktop; under Wine, run it inside an X session such as Xvfb";
        return nullptr;
    }
    return std::make_unique<WindowsSheet>(reinterpret_cast<HWND>(made), handles.size(), watcher);
}

}  // namespace knqp
