// What knqp does differently on each system, behind one seam: how the host's thread runs the
// plug-in's timers, how the plug-in's message boxes are answered, and how the pages it adds
// become a sheet. host/posix/ and host/win32/ each implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/console.h"
#include "host/cli/question.h"
#include "hostapi/host_objects.h"
#include "hostapi/platform_services.h"

namespace knqp {

// The host's programmer-settings sheet, made of the pages one provider added. Destroying it
// closes the sheet, which releases its pages.
class Sheet {
  public:
    virtual ~Sheet() = default;

    // The pages in the order they were added.
    virtual const std::vector<IKnSettingsPage*>& Pages() const = 0;
    // OK: every page applies what was chosen on it, in order.
    virtual void Ok() = 0;
    // Cancel: no page applies anything.
    virtual void Cancel() = 0;
    // Puts the sheet in front of the user and returns once they have closed it; false with a
    // message where no sheet can be shown.
    virtual bool ShowToUser(std::string* error) = 0;
    // After ShowToUser: the user closed the sheet with OK (or applied before closing it).
    virtual bool Applied() const { return false; }
};

// A sheet with no window of its own, over pages a system without Win32 dialogs holds: closing it
// hands each page to `release`; it cannot be shown, and says so with `cannotShow`.
class PageSheet final : public Sheet {
  public:
    PageSheet(std::vector<IKnSettingsPage*> pages,
              std::function<void(IKnSettingsPage*)> release, std::string cannotShow)
        : pages_(std::move(pages)), release_(std::move(release)),
          cannotShow_(std::move(cannotShow)) {}
    ~PageSheet() override {
        for (IKnSettingsPage* page : pages_) release_(page);
    }

    const std::vector<IKnSettingsPage*>& Pages() const override { return pages_; }
    void Ok() override {
        std::int32_t result = 0;
        for (IKnSettingsPage* page : pages_) page->Apply(&result);
    }
    void Cancel() override {
        for (IKnSettingsPage* page : pages_) page->Cancel();
    }
    bool ShowToUser(std::string* error) override {
        *error = cannotShow_;
        return false;
    }

  private:
    std::vector<IKnSettingsPage*> pages_;
    std::function<void(IKnSettingsPage*)> release_;
    std::string cannotShow_;
};

class HostSystem {
  public:
    static std::unique_ptr<HostSystem> Create(Console& console, Questioner& questioner);
    virtual ~HostSystem() = default;

    // What the tool host answers for IID_IKnPlatformServices: the plug-in's timers, message boxes
    // and pages on a system without Win32 user-interface services; E_NOINTERFACE elsewhere.
    virtual HRESULT QueryPlatformServices(REFIID iid, void** object) = 0;
    // Runs the events of the host's thread until `done()` holds (true), or until no timer is left
    // that could make it hold (false).
    virtual bool RunUntil(const std::function<bool()>& done) = 0;
    // The sheet of `pages` as the page adder received them, not yet shown; null with a message.
    virtual std::unique_ptr<Sheet> MakeSheet(const std::vector<HPROPSHEETPAGE>& pages,
                                             std::string* error) = 0;
};

// Sets a variable of knqp's environment, which the plug-in loaded into it reads too.
void SetEnvironment(const std::string& name, const std::string& value);

}  // namespace knqp
