// The controls of the two dialog templates that carry an id, as dialogs.rc creates them: what a
// page without a Win32 dialog builds its controls from.
#pragma once

#include <cstddef>

namespace pages {

enum class ControlKind { kRadioButton, kCheckBox, kPushButton, kEdit, kComboBox, kStatic };

// The kinds a click operates and that have a check state.
inline bool IsButton(ControlKind kind) {
    return kind == ControlKind::kRadioButton || kind == ControlKind::kCheckBox ||
           kind == ControlKind::kPushButton;
}

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* text;
    bool shown;  // false: created hidden
};

struct PageTemplate {
    const ControlSpec* controls;
    std::size_t count;
};

// The template's controls in creation order; no controls for an unknown id.
PageTemplate FindPageTemplate(int templateId);

}  // namespace pages
