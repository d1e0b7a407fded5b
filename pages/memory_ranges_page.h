// The "Memory Ranges" page: which memory areas an operation covers and the program-memory range.
#pragma once

#include <cstdint>

#include "pages/settings_page.h"

class DeviceFamily;
class ProgrammerState;

namespace pages {

class MemoryRangesPage final : public SettingsPage {
public:
    static constexpr int kHelpContext = 1001;

    explicit MemoryRangesPage(std::shared_ptr<PageLink> link);
    ~MemoryRangesPage() override;

    int TemplateId() const override;
    const char* Title() const override { return "Memory Ranges"; }
    int HelpContext() const override { return kHelpContext; }

    void Initialise(PageControls& controls) override;
    bool Command(Notification notification, int id) override;
    void Apply() override;

private:
    void DisableRangesControls();
    void EnableAddressControls(bool enabled);
    void ShowAddress(int id, std::int32_t address);
    // Checks the typed range; stores it when it passes, else restores fields and explains why.
    void ApplyRange();

    PageControls* controls_ = nullptr;
};

}  // namespace pages
