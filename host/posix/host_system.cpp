// knqp on POSIX: the plug-in's timers run on knqp's event loop, its message boxes go to the
// questioner, and its pages are operated headless through the platform services.
#include "host/ide/host_system.h"

#include <cstdlib>

#include "host/posix/event_loop.h"
#include "host/posix/platform_services.h"

namespace knqp {
namespace {

class HeadlessSheet final : public Sheet {
  public:
    HeadlessSheet(PlatformServices& platform, std::vector<IKnSettingsPage*> pages)
        : platform_(platform), pages_(std::move(pages)) {}
    ~HeadlessSheet() override {
        for (IKnSettingsPage* page : pages_) platform_.ReleasePage(page);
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
        *error =
            "there is no settings sheet to show on this system; choose with -p, -b, -a "
            "and -r instead";
        return false;
    }

  private:
    PlatformServices& platform_;
    std::vector<IKnSettingsPage*> pages_;
};

class PosixSystem final : public HostSystem {
  public:
    explicit PosixSystem(Questioner& questioner) : platform_(loop_, questioner) {}

    HRESULT QueryPlatformServices(REFIID iid, void** object) override {
        return platform_.QueryInterface(iid, object);
    }
    bool RunUntil(const std::function<bool()>& done) override { return loop_.RunUntil(done); }

    std::unique_ptr<Sheet> MakeSheet(const std::vector<HPROPSHEETPAGE>& handles,
                                     std::string* error) override {
        std::vector<IKnSettingsPage*> pages;
        for (HPROPSHEETPAGE handle : handles) {
            if (IKnSettingsPage* page = platform_.FindPage(handle)) pages.push_back(page);
        }
        auto sheet = std::make_unique<HeadlessSheet>(platform_, pages);
        if (pages.size() != handles.size()) {
            *error = "the plug-in added pages that it did not make through this host";
            return nullptr;
        }
        return sheet;
    }

  private:
    EventLoop loop_;
    PlatformServices platform_;
};

}  // namespace

std::unique_ptr<HostSystem> HostSystem::Create(Console&, Questioner& questioner) {
    return std::make_unique<PosixSystem>(questioner);
}

void SetEnvironment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace knqp
