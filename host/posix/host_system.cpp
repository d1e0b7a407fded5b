// knqp on POSIX: the plug-in's timers run on knqp's event loop, its message boxes go to the
// questioner, and its pages are operated headless through the platform services.
#include "host/ide/host_system.h"

#include <cstdlib>

#include "host/posix/event_loop.h"
#include "host/posix/platform_services.h"

namespace knqp {
namespace {

class PosixSystem final : public HostSystem {
  public:
    explicit PosixSystem(Questioner& questioner) : platform_(loop_, questioner) {}

    // Hands out the member platform_, so the object's storage lasts only as long as this system,
    // whatever references are held.
    HRESULT QueryPlatformServices(REFIID iid, void** object) override {
        return platform_.QueryInterface(iid, object);
    }
    bool RunUntil(const std::function<bool()>& done) override { return loop_.RunUntil(done); }

    std::unique_ptr<Sheet> MakeSheet(const std::vector<HPROPSHEETPAGE>& handles,
                                     std::string* error) override {
        std::vector<IKnSettingsPage*> pages;
        for (HPROPSHEETPAGE handle : handles) {
            // FindPage gives null for a handle that CreatePage did not return; such handles are
            // dropped here and caught by the count below.
            if (IKnSettingsPage* page = platform_.FindPage(handle)) pages.push_back(page);
        }
        // The release callback captures `this`, so the sheet must not outlive this system.
        auto sheet = std::make_unique<PageSheet>(
            pages, [this](IKnSettingsPage* page) { platform_.ReleasePage(page); },
            "there is no settings sheet to show on this system; choose with -p, -b, -a "
            "and -r instead");
        // Three handles with two known pages give an error and no sheet, not a partial one.
        if (pages.size() != handles.size()) {
            *error = "the plug-in added pages that it did not make through this host";
            return nullptr;
        }
        return sheet;
    }

  private:
    // Declared before platform_, which keeps a reference to it: members are destroyed in reverse,
    // so the loop goes last.
    EventLoop loop_;
    PlatformServices platform_;
};

}  // namespace

std::unique_ptr<HostSystem> HostSystem::Create(Console&, Questioner& questioner) {
    return std::make_unique<PosixSystem>(questioner);
}

void SetEnvironment(const std::string& name, const std::string& value) {
    // The final 1 replaces a value that is already set.
    setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace knqp
