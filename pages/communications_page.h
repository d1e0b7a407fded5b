// The "Communications" page: the COM port choice (applied) and the baud rate (at once).
#pragma once

#include "pages/settings_page.h"

class ProgrammerState;

namespace pages {

class CommunicationsPage final : public SettingsPage {
public:
    static constexpr int kHelpContext = 1000;
    static constexpr int kUsbIndex = 4;

    explicit CommunicationsPage(std::shared_ptr<PageLink> link);
    ~CommunicationsPage() override;

    int TemplateId() const override;
    const char* Title() const override { return "Communications"; }
    int HelpContext() const override { return kHelpContext; }

    void Initialise(PageControls& controls) override;
    bool Command(Notification notification, int id) override;
    void Apply() override;

    // Both do nothing until the dialog is initialised.
    void DisablePortControls();
    // The "USB" choice stays disabled.
    void EnablePortControls();

private:
    void ShowPortChoice();
    void CheckOnly(int clicked);
    void ReadPortChoice();
    void FillBaudList();
    void SelectionChanged();

    PageControls* controls_ = nullptr;
    bool initialised_ = false;
};

}  // namespace pages
