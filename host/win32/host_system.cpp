// knqp on Windows: the plug-in's own Win32 services do the work. Its thread timer fires while
// knqp's main thread pumps its messages, its message boxes are real and watched for, and its
// pages are real property sheet pages in a sheet of knqp's.
#include "host/ide/host_system.h"

// clang-format off
#include <windows.h>  // before the headers that build on it
#include <commctrl.h>
// clang-format on

#include <chrono>
#include <cstdlib>

#include "host/win32/box_watcher.h"
#include "host/win32/property_sheet.h"

namespace knqp {
namespace {

// The plug-in re-arms its 250 ms timer at every tick while an operation runs; this long without
// a tick, no timer is left.
constexpr auto kNoTimerAfter = std::chrono::seconds(2);

// The progress line redraws itself with terminal sequences; a console shows them when asked to.
void LetConsoleDrawProgress() {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode)) {
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

class WindowsSystem final : public HostSystem {
  public:
    WindowsSystem(Console& console, Questioner& questioner)
        : watcher_(console, questioner.AnswersYes()) {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        LetConsoleDrawProgress();
    }

    HRESULT QueryPlatformServices(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }

    bool RunUntil(const std::function<bool()>& done) override {
        using Clock = std::chrono::steady_clock;
        Clock::time_point lastTick = Clock::now();
        while (!done()) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_TIMER) lastTick = Clock::now();
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            if (Clock::now() - lastTick > kNoTimerAfter) return done();
        }
        return true;
    }

    std::unique_ptr<Sheet> MakeSheet(const std::vector<HPROPSHEETPAGE>& pages,
                                     std::string* error) override {
        return MakePropertySheet(pages, watcher_, error);
    }

  private:
    BoxWatcher watcher_;
};

}  // namespace

std::unique_ptr<HostSystem> HostSystem::Create(Console& console, Questioner& questioner) {
    return std::make_unique<WindowsSystem>(console, questioner);
}

void SetEnvironment(const std::string& name, const std::string& value) {
    // The C runtime's copy, which the plug-in reads through the same runtime, and the process's.
    _putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

}  // namespace knqp
