/*
 * Lets a host drive a settings page through COM calls, with a ControlModel in place of the
 * dialog's controls. A user operation first checks that the control may be operated, then changes
 * the model, and last informs the page through Command, so the page reads the new state. Realise
 * has to come before control access and Apply. Destroy drops the page while this object lives on
 * until its last reference goes, and page calls with valid arguments then answer E_UNEXPECTED.
 */
#include "pages/headless/headless_page.h"

#include <utility>

#include "pages/headless/text.h"
#include "pages/sheet_page_factory.h"

namespace pages {
namespace {

// The sheet's answer to an apply that the page accepts.
constexpr std::int32_t kApplyAccepted = 0;

}  // namespace

// The template is looked up through the member page_, because the parameter is already empty after
// the move. This relies on page_ being declared before controls_, since members are initialised in
// declaration order. The page must not be null.
HeadlessPage::HeadlessPage(IKnPlatformServices* services, std::unique_ptr<SettingsPage> page)
    : page_(std::move(page)),
      controls_(FindPageTemplate(page_->TemplateId()), services, page_.get()) {}

// Members are destroyed in reverse order, so without an earlier Destroy the controls go before the
// page. A page's destructor must therefore not use its controls.
HeadlessPage::~HeadlessPage() = default;

HRESULT STDMETHODCALLTYPE HeadlessPage::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    // Both ids give the same pointer, so the object keeps one COM identity. The reference added
    // here belongs to the caller.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IKnSettingsPage)) {
        *object = static_cast<IKnSettingsPage*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE HeadlessPage::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE HeadlessPage::Release() {
    // The count is kept in a local because the member is gone after the delete. As the decrement
    // is atomic, only one caller sees 0.
    const ULONG remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::GetTitle(OLECHAR** title) {
    if (title == nullptr) return E_POINTER;
    *title = nullptr;
    // The output is nulled beforehand, so a failed call leaves the host nothing to free.
    if (!page_) return E_UNEXPECTED;
    *title = AllocWideText(page_->Title());
    return *title == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::GetTemplateId(std::int32_t* templateId) {
    if (templateId == nullptr) return E_POINTER;
    if (!page_) return E_UNEXPECTED;
    *templateId = page_->TemplateId();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::Realise() {
    // A second Realise is refused because Initialise would run again on filled controls; the baud
    // list, for one, would get its entries twice.
    if (!page_ || realised_) return E_UNEXPECTED;
    realised_ = true;
    page_->Initialise(controls_);
    return S_OK;
}

HRESULT HeadlessPage::Find(std::int32_t id, ControlModel::Control** control) {
    // Here the output is left unwritten, so callers may use the control only after checking the
    // result.
    if (!page_ || !realised_) return E_UNEXPECTED;
    *control = controls_.Find(id);
    return *control == nullptr ? E_INVALIDARG : S_OK;
}

HRESULT HeadlessPage::FindOperable(std::int32_t id, ControlKind kind,
                                   ControlModel::Control** control) {
    const HRESULT found = Find(id, control);
    if (FAILED(found)) return found;
    // The kind is tested before the state, so a disabled control of the wrong kind gives
    // E_INVALIDARG and not E_FAIL.
    if ((*control)->spec.kind != kind) return E_INVALIDARG;
    if (!(*control)->shown || !(*control)->enabled) return E_FAIL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::Click(std::int32_t controlId) {
    ControlModel::Control* control = nullptr;
    HRESULT found = Find(controlId, &control);
    if (SUCCEEDED(found)) {
        // A click suits more than one kind of control, while FindOperable asks for exactly one.
        // The control's own kind is passed back in, so the second lookup can fail only on hidden
        // or disabled.
        found = IsButton(control->spec.kind) ? FindOperable(controlId, control->spec.kind, &control)
                                             : E_INVALIDARG;
    }
    if (FAILED(found)) return found;
    // The check state has to change before the page is told: MemoryRangesPage, for example, reads
    // the program memory box inside Command.
    controls_.ClickButton(*control);
    page_->Command(Notification::kClicked, controlId);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::SetText(std::int32_t controlId, const OLECHAR* text) {
    ControlModel::Control* control = nullptr;
    HRESULT found = Find(controlId, &control);
    if (SUCCEEDED(found)) found = FindOperable(controlId, control->spec.kind, &control);
    if (FAILED(found)) return found;
    if (control->spec.kind == ControlKind::kEdit) {
        controls_.SetText(controlId, NarrowText(text).c_str());  // tells the page
        return S_OK;
    }
    if (control->spec.kind == ControlKind::kComboBox) {
        // Typing into the list's edit field leaves no entry selected; the page does not listen.
        control->text = NarrowText(text);
        control->selection = kNoSelection;
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::SelectItem(std::int32_t controlId, std::int32_t index) {
    ControlModel::Control* control = nullptr;
    const HRESULT found = FindOperable(controlId, ControlKind::kComboBox, &control);
    if (FAILED(found)) return found;
    // The model would take a bad index as a request to clear the selection, so it is refused here
    // and the old selection stays.
    if (index < 0 || index >= static_cast<std::int32_t>(control->items.size())) {
        return E_INVALIDARG;
    }
    controls_.SelectItem(controlId, index);
    page_->Command(Notification::kSelectionChanged, controlId);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::GetText(std::int32_t controlId, OLECHAR** text) {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    ControlModel::Control* control = nullptr;
    // Reading uses Find and not FindOperable, so hidden and disabled controls can be inspected
    // too.
    const HRESULT found = Find(controlId, &control);
    if (FAILED(found)) return found;
    *text = AllocWideText(control->text);
    return *text == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::GetCheck(std::int32_t controlId, std::int32_t* state) {
    if (state == nullptr) return E_POINTER;
    ControlModel::Control* control = nullptr;
    const HRESULT found = Find(controlId, &control);
    if (FAILED(found)) return found;
    // Each control has a check field, but it means something only for buttons; another kind would
    // otherwise answer as unchecked.
    if (!IsButton(control->spec.kind)) return E_INVALIDARG;
    *state = control->check;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::GetSelection(std::int32_t controlId, std::int32_t* index) {
    if (index == nullptr) return E_POINTER;
    ControlModel::Control* control = nullptr;
    const HRESULT found = Find(controlId, &control);
    if (FAILED(found)) return found;
    if (control->spec.kind != ControlKind::kComboBox) return E_INVALIDARG;
    *index = control->selection;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::IsEnabled(std::int32_t controlId, BOOL* enabled) {
    if (enabled == nullptr) return E_POINTER;
    ControlModel::Control* control = nullptr;
    const HRESULT found = Find(controlId, &control);
    if (FAILED(found)) return found;
    *enabled = control->enabled ? 1 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::IsShown(std::int32_t controlId, BOOL* shown) {
    if (shown == nullptr) return E_POINTER;
    ControlModel::Control* control = nullptr;
    const HRESULT found = Find(controlId, &control);
    if (FAILED(found)) return found;
    *shown = control->shown ? 1 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::Apply(std::int32_t* result) {
    // The page's Apply returns nothing, so the host gets success even when the page turns input
    // down. MemoryRangesPage reports a bad range through OutputMessage instead.
    if (!page_ || !realised_) return E_UNEXPECTED;
    page_->Apply();
    if (result != nullptr) *result = kApplyAccepted;
    return S_OK;
}

// The pages keep nothing of their own to undo: only Apply stores.
HRESULT STDMETHODCALLTYPE HeadlessPage::Cancel() {
    return page_ ? S_OK : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::Help() {
    if (!page_) return E_UNEXPECTED;
    page_->Help();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HeadlessPage::Destroy() {
    if (!page_) return E_UNEXPECTED;
    // The model keeps its raw pointer to the page, so controls must not be operated after this.
    // Find ensures that by testing page_ first.
    page_.reset();  // the page tells the plug-in it is gone
    return S_OK;
}

bool MakeHeadlessPage(IKnPlatformServices* services, std::unique_ptr<SettingsPage> page,
                      void** handle) {
    *handle = nullptr;
    // The page is owned by this function from the call on, so it is destroyed on this return.
    if (services == nullptr) return false;
    auto* headless = new HeadlessPage(services, std::move(page));
    void* created = nullptr;
    // The new object's first reference is held across this call. If the host fails without keeping
    // one of its own, the Release below deletes the object and its page.
    const HRESULT result = services->CreatePage(headless, &created);
    // The host holds its own reference from here on.
    headless->Release();
    if (FAILED(result)) return false;
    *handle = created;
    return true;
}

}  // namespace pages
