// What the page logic sees of its dialog: controls addressed by their template ids. The Win32
// binding maps it onto the real dialog controls, the headless binding onto a model of them, so
// the pages behave the same with and without Win32 dialogs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pages {

// Check states of buttons, as the dialog system numbers them.
constexpr int kUnchecked = 0;
constexpr int kChecked = 1;
// The answer of a list without a selection (and of its item data), as the dialog system gives it.
constexpr int kNoSelection = -1;

// What a control tells its page.
enum class Notification {
    kClicked,           // a button was clicked
    kSelectionChanged,  // a list got a new selection from the user
    kTextChanged,       // an edit field's text changed (by the user or by the page)
};

class PageControls {
public:
    virtual void SetCheck(int id, int state) = 0;
    virtual int GetCheck(int id) = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void Hide(int id) = 0;
    virtual void SetText(int id, const char* text) = 0;
    // Copies at most `size` - 1 characters and a terminator into `buffer`.
    virtual void GetText(int id, char* buffer, std::size_t size) = 0;
    virtual void AddItem(int id, const char* text, std::int32_t data) = 0;
    virtual void SelectItem(int id, int index) = 0;
    virtual int GetSelection(int id) = 0;
    // kNoSelection for an index that is not in the list.
    virtual std::int32_t GetItemData(int id, int index) = 0;
    // Enables the sheet's Apply button.
    virtual void MarkChanged() = 0;
    // A task-modal box with an OK button only, owned by the page.
    virtual void ShowNotice(const char* text, const char* caption) = 0;

protected:
    ~PageControls() = default;
};

}  // namespace pages
