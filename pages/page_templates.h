// The dialog templates of dialogs.rc control by control, in creation order, generated from the
// script at build time: what a page without a Win32 dialog builds its controls from.
#pragma once

#include <cstddef>

namespace pages {

enum class ControlKind {
    kRadioButton,
    kCheckBox,
    kPushButton,
    kGroupBox,
    kEdit,
    kComboBox,
    kStatic
};

// The kinds a click operates and that have a check state.
inline bool IsButton(ControlKind kind) {
    return kind == ControlKind::kRadioButton || kind == ControlKind::kCheckBox ||
           kind == ControlKind::kPushButton;
}

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* text;
    const char* windowClass;
    const char* styles;       // '|'-separated as in the template, visibility aside
    int x, y, width, height;  // dialog units
    bool shown;               // false: created hidden
};

struct PageTemplate {
    int id;
    int width, height;  // dialog units
    const ControlSpec* controls;
    std::size_t count;
};

// No controls for an unknown id.
PageTemplate FindPageTemplate(int templateId);

// False for a control that is only there to be seen: no page addresses it.
bool HasId(const ControlSpec& control);

}  // namespace pages
