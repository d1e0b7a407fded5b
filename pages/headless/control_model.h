// The controls of one page without a Win32 dialog, as the page logic sees them. They behave as
// the template's controls do: a two-state check box shows any set state other than 0 as checked,
// and an edit field tells the page whenever its text changes, also when the page set it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/platform_services.h"
#include "pages/page_controls.h"
#include "pages/page_templates.h"
#include "pages/settings_page.h"

namespace pages {

class ControlModel final : public PageControls {
public:
    struct Control {
        ControlSpec spec;
        std::string text;
        int check = kUnchecked;
        bool enabled = true;
        bool shown = true;
        std::vector<std::pair<std::string, std::int32_t>> items;
        int selection = kNoSelection;
    };

    // `services` answers the page's notices; `page` hears of text changes.
    ControlModel(const PageTemplate& layout, IKnPlatformServices* services, SettingsPage* page);

    // Null for an id the template does not have.
    Control* Find(int id);
    // A user's click on an automatic button: a radio button checks itself and unchecks the
    // other radio buttons of its group (each template has one) that are shown and enabled, as a
    // dialog's group walk skips the others; a check box toggles.
    void ClickButton(Control& control);

    void SetCheck(int id, int state) override;
    int GetCheck(int id) override;
    void Enable(int id, bool enabled) override;
    void Hide(int id) override;
    void SetText(int id, const char* text) override;
    void GetText(int id, char* buffer, std::size_t size) override;
    void AddItem(int id, const char* text, std::int32_t data) override;
    void SelectItem(int id, int index) override;
    int GetSelection(int id) override;
    std::int32_t GetItemData(int id, int index) override;
    void MarkChanged() override {}
    void ShowNotice(const char* text, const char* caption) override;

private:
    std::vector<Control> controls_;
    IKnPlatformServices* services_;
    SettingsPage* page_;
};

}  // namespace pages
