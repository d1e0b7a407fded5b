/*
 * Holds the state of a page's controls in memory and serves the page's reads and writes from it.
 * The constructor copies the template's controls that carry an id. The calls that take an id look
 * the control up with Find, and an unknown id leads to no change or a neutral answer. Clicks and
 * list selections change only this state, and telling the page about them is left to the caller.
 * Text set in an edit field is the exception, as it goes on to the page's Command at once.
 */
#include "pages/headless/control_model.h"

#include <cstring>

#include "pages/headless/text.h"

namespace pages {
namespace {

// Answered through the host's message box; the MB_TASKMODAL style of the Win32 box.
constexpr std::uint32_t kTaskModal = 0x2000;

}  // namespace

ControlModel::ControlModel(const PageTemplate& layout, IKnPlatformServices* services,
                           SettingsPage* page)
    : services_(services), page_(page) {
    for (std::size_t i = 0; i < layout.count; ++i) {
        if (!HasId(layout.controls[i])) continue;
        Control control;
        control.spec = layout.controls[i];
        control.text = control.spec.text;
        control.shown = control.spec.shown;
        controls_.push_back(control);
    }
}

// The list is filled only in the constructor and does not grow later, so a returned pointer stays
// valid as long as the model does.
ControlModel::Control* ControlModel::Find(int id) {
    for (Control& control : controls_) {
        if (control.spec.id == id) return &control;
    }
    return nullptr;
}

void ControlModel::ClickButton(Control& control) {
    if (control.spec.kind == ControlKind::kRadioButton) {
        // The walk also clears the clicked button when it is shown and enabled, so its own check
        // has to be set after the loop.
        for (Control& other : controls_) {
            if (other.spec.kind == ControlKind::kRadioButton && other.shown && other.enabled) {
                other.check = kUnchecked;
            }
        }
        control.check = kChecked;
    } else if (control.spec.kind == ControlKind::kCheckBox) {
        control.check = control.check == kChecked ? kUnchecked : kChecked;
    }
}

void ControlModel::SetCheck(int id, int state) {
    Control* control = Find(id);
    if (control == nullptr || !IsButton(control->spec.kind)) return;
    // Two-state buttons have no indeterminate look.
    control->check = state == kUnchecked ? kUnchecked : kChecked;
}

int ControlModel::GetCheck(int id) {
    Control* control = Find(id);
    return control == nullptr ? kUnchecked : control->check;
}

void ControlModel::Enable(int id, bool enabled) {
    if (Control* control = Find(id)) control->enabled = enabled;
}

void ControlModel::Hide(int id) {
    if (Control* control = Find(id)) control->shown = false;
}

void ControlModel::SetText(int id, const char* text) {
    Control* control = Find(id);
    if (control == nullptr) return;
    control->text = text;
    // The text is stored before the page hears of it, so a handler that reads the field back gets
    // the new text. A handler that sets an edit field re-enters Command from here and must not do
    // so without end.
    if (control->spec.kind == ControlKind::kEdit) {
        page_->Command(Notification::kTextChanged, id);
    }
}

void ControlModel::GetText(int id, char* buffer, std::size_t size) {
    // With a size of 0 there is no room for the terminator, and size - 1 below would wrap to a
    // huge length.
    if (size == 0) return;
    Control* control = Find(id);
    const std::string text = control == nullptr ? std::string() : control->text;
    // A longer text is cut to leave room for the terminator: a buffer of 30 takes the first 29
    // characters.
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void ControlModel::AddItem(int id, const char* text, std::int32_t data) {
    Control* control = Find(id);
    if (control != nullptr && control->spec.kind == ControlKind::kComboBox) {
        control->items.emplace_back(text, data);
    }
}

void ControlModel::SelectItem(int id, int index) {
    Control* control = Find(id);
    if (control == nullptr || control->spec.kind != ControlKind::kComboBox) return;
    // An index outside the list clears the selection but leaves the shown text as it was.
    if (index < 0 || index >= static_cast<int>(control->items.size())) {
        control->selection = kNoSelection;
        return;
    }
    control->selection = index;
    control->text = control->items[index].first;
}

int ControlModel::GetSelection(int id) {
    Control* control = Find(id);
    return control == nullptr ? kNoSelection : control->selection;
}

std::int32_t ControlModel::GetItemData(int id, int index) {
    Control* control = Find(id);
    if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) {
        return kNoSelection;
    }
    return control->items[index].second;
}

void ControlModel::ShowNotice(const char* text, const char* caption) {
    if (services_ == nullptr) return;
    OLECHAR* wideText = AllocWideText(text);
    OLECHAR* wideCaption = AllocWideText(caption);
    if (wideText != nullptr && wideCaption != nullptr) {
        std::int32_t answer = kAnswerCannotShow;
        // Nothing depends on the answer.
        services_->MessageBox(wideText, wideCaption, kBoxOk | kTaskModal, &answer);
    }
    // Both strings stay owned here and are freed after the call. If only one allocation succeeded,
    // no notice is shown and that one is still freed, as CoTaskMemFree ignores null.
    CoTaskMemFree(wideText);
    CoTaskMemFree(wideCaption);
}

}  // namespace pages
