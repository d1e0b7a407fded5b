// Property sheet pages over the dialog templates of this module.
// clang-format off
#include <windows.h>  // before the headers that build on it
#include <commctrl.h>
#include <prsht.h>
// clang-format on

#include <cstddef>
#include <memory>
#include <utility>

#include "pages/page_controls.h"
#include "pages/sheet_page_factory.h"

namespace pages {
namespace {

// The sheet-page description of both pages ends after the header subtitle (48 bytes on 32-bit).
constexpr UINT kSheetPageSize = offsetof(PROPSHEETPAGEA, pszHeaderSubTitle) + sizeof(LPCSTR);
static_assert(sizeof(void*) != 4 || kSheetPageSize == 48, "sheet-page description size");

// Holds nothing but the dialog's window handle, so Attach must come before any other call. Ids are
// resolved to controls anew on each call.
class DialogControls final : public PageControls {
public:
    void Attach(HWND dialog) { dialog_ = dialog; }

    void SetCheck(int id, int state) override { CheckDlgButton(dialog_, id, state); }
    int GetCheck(int id) override { return static_cast<int>(IsDlgButtonChecked(dialog_, id)); }
    void Enable(int id, bool enabled) override {
        EnableWindow(GetDlgItem(dialog_, id), enabled ? TRUE : FALSE);
    }
    void Hide(int id) override { ShowWindow(GetDlgItem(dialog_, id), SW_HIDE); }
    void SetText(int id, const char* text) override { SetDlgItemTextA(dialog_, id, text); }
    void GetText(int id, char* buffer, std::size_t size) override {
        if (size == 0) return;
        // Leaves an empty string, not stale bytes, when the control does not exist and nothing is
        // copied.
        buffer[0] = '\0';
        GetDlgItemTextA(dialog_, id, buffer, static_cast<int>(size));
    }
    void AddItem(int id, const char* text, std::int32_t data) override {
        const LRESULT index =
            SendDlgItemMessageA(dialog_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The returned index is used because a sorted list may insert the text anywhere. CB_ERR
        // (-1) and CB_ERRSPACE (-2) are negative, so a failed add sets no data on another item.
        if (index >= 0) {
            SendDlgItemMessageA(dialog_, id, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
        }
    }
    void SelectItem(int id, int index) override {
        // An index of -1 clears the selection.
        SendDlgItemMessageA(dialog_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    int GetSelection(int id) override {
        return static_cast<int>(SendDlgItemMessageA(dialog_, id, CB_GETCURSEL, 0, 0));
    }
    std::int32_t GetItemData(int id, int index) override {
        // An index of CB_ERR answers CB_ERR, as the page expects of a list without selection.
        return static_cast<std::int32_t>(
            SendDlgItemMessageA(dialog_, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    }
    // The sheet is the page's parent window; the page passes its own handle so that the sheet
    // knows which page has changes to apply.
    void MarkChanged() override {
        SendMessageA(GetParent(dialog_), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog_), 0);
    }
    void ShowNotice(const char* text, const char* caption) override {
        MessageBoxA(dialog_, text, caption, MB_TASKMODAL | MB_OK);
    }

private:
    HWND dialog_ = nullptr;
};

// What the sheet page's parameter points to, from creation until the sheet releases the page.
struct DialogPage {
    std::unique_ptr<SettingsPage> page;
    DialogControls controls;
};

// Null before WM_INITDIALOG has stored the pointer and again after WM_NCDESTROY, so the caller
// must check it: messages such as WM_SETFONT arrive earlier.
DialogPage* BoundPage(HWND dialog) {
    return reinterpret_cast<DialogPage*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// A dialog procedure returns only whether it handled the message; the sheet reads the actual
// result from DWLP_MSGRESULT. Return this value directly, since a later message could overwrite
// that slot.
INT_PTR Answer(HWND dialog, LRESULT result) {
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

// Keeps out WM_NOTIFY messages from the page's own controls, whose codes belong to other ranges.
bool FromSheet(HWND dialog, const NMHDR* header) {
    return header != nullptr && header->hwndFrom == GetParent(dialog);
}

// The codes are negative numbers held in an unsigned type and count downwards, so PSN_FIRST (-200)
// is the upper bound and PSN_LAST (-299) the lower. PSN_APPLY, -202, lies between them.
bool IsSheetNotification(UINT code) {
    return code <= PSN_FIRST && code >= PSN_LAST;
}

// Tells events apart by code alone, without asking for the control's class; the page judges by the
// id. On false `notification` is left unset and must not be read.
bool MapCommand(WORD code, Notification* notification) {
    switch (code) {
        case BN_CLICKED:
            *notification = Notification::kClicked;
            return true;
        case CBN_SELCHANGE:
            *notification = Notification::kSelectionChanged;
            return true;
        case EN_UPDATE:
            *notification = Notification::kTextChanged;
            return true;
        default:
            return false;
    }
}

INT_PTR CALLBACK PageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The sheet passes its copy of the sheet-page description; its parameter is our page.
        const auto* description = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
        auto* bound = reinterpret_cast<DialogPage*>(description->lParam);
        if (bound == nullptr) return TRUE;
        // The pointer and the controls must be in place before Initialise: setting an edit field's
        // text sends EN_UPDATE back through this procedure at once, and the page has to receive
        // it.
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(bound));
        bound->controls.Attach(dialog);
        bound->page->Initialise(bound->controls);
        return TRUE;  // the default focus: the first control
    }
    DialogPage* bound = BoundPage(dialog);
    if (bound == nullptr) return FALSE;
    switch (message) {
        case WM_HELP:
            bound->page->Help();
            return TRUE;
        case WM_COMMAND: {
            Notification notification;
            if (!MapCommand(HIWORD(wParam), &notification)) return FALSE;
            return bound->page->Command(notification, LOWORD(wParam)) ? TRUE : FALSE;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (!FromSheet(dialog, header) || !IsSheetNotification(header->code)) return FALSE;
            if (header->code == PSN_APPLY) {
                bound->page->Apply();
                // Apply returns nothing, so the sheet is told that the page accepted.
                return Answer(dialog, PSNRET_NOERROR);
            }
            if (header->code == PSN_HELP) bound->page->Help();
            // Zero lets the sheet go on: it accepts activation, permits leaving the page and
            // allows cancelling.
            return Answer(dialog, 0);
        }
        case WM_NCDESTROY:
            // Only the link from the window is cut here. The DialogPage lives on until
            // PageCallback gets PSPCB_RELEASE.
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
            return FALSE;
        default:
            return FALSE;
    }
}

UINT CALLBACK PageCallback(HWND, UINT message, LPPROPSHEETPAGEA description) {
    if (message == PSPCB_RELEASE && description != nullptr) {
        auto* bound = reinterpret_cast<DialogPage*>(description->lParam);
        // Cleared before the delete, so the description no longer points to the freed object.
        description->lParam = 0;
        delete bound;  // the page tells the plug-in it is gone
    }
    return 1;  // PSPCB_CREATE: create the page
}

}  // namespace

bool MakeDialogPage(HINSTANCE module, std::unique_ptr<SettingsPage> page, HPROPSHEETPAGE* handle) {
    *handle = nullptr;
    // From here `bound` owns the page, and a raw pointer to it travels through the description's
    // lParam.
    auto* bound = new DialogPage{std::move(page), {}};
    PROPSHEETPAGEA description = {};
    description.dwSize = kSheetPageSize;
    // PSP_USETITLE puts pszTitle in place of the template's caption, PSP_USECALLBACK makes the
    // sheet call PageCallback, without which the DialogPage would leak, and PSP_HASHELP enables
    // the Help button.
    description.dwFlags = PSP_USETITLE | PSP_USECALLBACK | PSP_HASHELP;
    description.hInstance = module;
    description.pszTemplate = MAKEINTRESOURCEA(bound->page->TemplateId());
    description.pszTitle = bound->page->Title();
    description.pfnDlgProc = PageDialogProc;
    description.lParam = reinterpret_cast<LPARAM>(bound);
    description.pfnCallback = PageCallback;
    *handle = CreatePropertySheetPageA(&description);
    // No sheet page exists to release the DialogPage, so it is deleted here along with its
    // settings page.
    if (*handle == nullptr) {
        delete bound;
        return false;
    }
    return true;
}

}  // namespace pages
