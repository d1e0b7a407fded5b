// The part of a settings page that the dialog bindings drive: one handler per sheet or control
// event. A page does nothing with its controls before Initialise.
#pragma once

#include <memory>
#include <utility>

#include "pages/page_controls.h"
#include "pages/property_pages.h"

namespace pages {

class SettingsPage {
public:
    explicit SettingsPage(std::shared_ptr<PageLink> link) : link_(std::move(link)) {}
    virtual ~SettingsPage() = default;
    SettingsPage(const SettingsPage&) = delete;
    SettingsPage& operator=(const SettingsPage&) = delete;

    virtual int TemplateId() const = 0;
    virtual const char* Title() const = 0;
    virtual int HelpContext() const = 0;

    // Dialog initialisation; `controls` outlives the page's use of it.
    virtual void Initialise(PageControls& controls) = 0;
    // A control notification; false when the page leaves it to the dialog's default handling.
    virtual bool Command(Notification notification, int id) = 0;
    // OK or Apply on the sheet. The pages never refuse an apply.
    virtual void Apply() = 0;
    void Help() {
        if (link_->host != nullptr) link_->host->ShowHelp(HelpContext());
    }

protected:
    // False once the plug-in has let go of what the page edits.
    bool Linked() const { return link_->state != nullptr; }
    // The sheet let go of the page.
    void Destroyed() {
        if (link_->host != nullptr) link_->host->PageDestroyed(this);
    }

    std::shared_ptr<PageLink> link_;
};

}  // namespace pages
