// Stands in for the user at the desktop while the Wine stage runs knqp.exe: answers a message
// box, chooses a port in the settings sheet, or holds a COM port open as another program would.
//   stand_in answer CAPTION yes|no|ok SECONDS
//   stand_in choose-port N SECONDS [ok|cancel [BAUD]]
//                                       (in the sheet "Programmer Settings": COM N, the baud
//                                       rate, then OK or Cancel)
//   stand_in hold COMn SECONDS
//   stand_in help SECONDS               (in that sheet: Help, the viewer or box closed, Cancel)
// Exit status 0 when it did what it was asked, 1 when the window or port was not there.
// clang-format off
#include <windows.h>  // before the headers that build on it
#include <commctrl.h>
#include <prsht.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kFirstPortButton = 202;
constexpr int kBaudList = 210;

// The visible dialog window with this caption, waiting up to `seconds` for it.
HWND WaitForDialog(const char* caption, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        HWND window = FindWindowA("#32770", caption);
        if (window && IsWindowVisible(window)) return window;
        Sleep(50);
    }
    std::printf("stand_in: no window \"%s\" within %d s\n", caption, seconds);
    return nullptr;
}

int Answer(const char* caption, const std::string& answer, int seconds) {
    HWND box = WaitForDialog(caption, seconds);
    if (!box) return 1;
    char text[2048] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    std::printf("stand_in: box \"%s\": %s\n", caption, text);
    // A person reads the box before answering; knqp.exe's own watcher sees it meanwhile.
    Sleep(700);
    const int button = answer == "yes" ? IDYES : answer == "no" ? IDNO : IDOK;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    std::printf("stand_in: pressed %s\n", answer.c_str());
    return 0;
}

int ChoosePort(int number, int seconds, const std::string& press, const char* baud) {
    HWND sheet = WaitForDialog("Programmer Settings", seconds);
    if (!sheet) return 1;
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    HWND button = page ? GetDlgItem(page, kFirstPortButton + number - 1) : nullptr;
    if (!button) {
        std::printf("stand_in: the sheet shows no COM %d button\n", number);
        return 1;
    }
    SendMessageA(button, BM_CLICK, 0, 0);
    if (baud) {
        HWND list = GetDlgItem(page, kBaudList);
        const LRESULT index = SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(baud));
        if (index == CB_ERR) {
            std::printf("stand_in: the sheet offers no %s baud\n", baud);
            return 1;
        }
        SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // Setting the selection sends no notification; a user's choice in the list does.
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(kBaudList, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    }
    const int pressed = press == "cancel" ? PSBTN_CANCEL : PSBTN_OK;
    PropSheet_PressButton(sheet, pressed);
    std::printf("stand_in: chose COM %d%s%s and pressed %s\n", number, baud ? " at " : "",
                baud ? baud : "", press == "cancel" ? "Cancel" : "OK");
    return 0;
}

// Help on the sheet's first page: the viewer is closed, or the plug-in's box that there is no
// help file is read and answered; then the sheet is cancelled.
int Help(int seconds) {
    HWND sheet = WaitForDialog("Programmer Settings", seconds);
    if (!sheet) return 1;
    // Posted: the plug-in's box, if it shows one, keeps the sheet's thread in its own loop.
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_HELP, 0);
    HWND viewer = nullptr;
    HWND box = nullptr;
    for (int i = 0; i < 200 && !viewer && !box; ++i) {
        Sleep(50);
        viewer = FindWindowA("HH Parent", nullptr);
        box = FindWindowA("#32770", "Vantrel Quick Programmer Help");
    }
    if (viewer) {
        std::printf("stand_in: the help viewer shows\n");
        PostMessageA(viewer, WM_CLOSE, 0, 0);
    } else if (box) {
        char text[2048] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        std::printf("stand_in: box: %s\n", text);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    } else {
        std::printf("stand_in: neither the help viewer nor a box\n");
    }
    Sleep(500);
    PostMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    return viewer || box ? 0 : 1;
}

int Hold(const char* port, int seconds) {
    const std::string name = std::string("\\\\.\\") + port;
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::printf("stand_in: cannot open %s (error %lu)\n", port, GetLastError());
        return 1;
    }
    std::printf("stand_in: holding %s\n", port);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    CloseHandle(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "answer" && argc == 5) return Answer(argv[2], argv[3], std::atoi(argv[4]));
    if (verb == "choose-port" && argc >= 4 && argc <= 6) {
        return ChoosePort(std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? argv[4] : "ok",
                          argc > 5 ? argv[5] : nullptr);
    }
    if (verb == "hold" && argc == 4) return Hold(argv[2], std::atoi(argv[3]));
    if (verb == "help" && argc == 3) return Help(std::atoi(argv[2]));
    std::fprintf(stderr,
                 "usage: stand_in answer CAPTION yes|no|ok SECONDS | choose-port N SECONDS "
                 "[ok|cancel [BAUD]] | hold COMn SECONDS | help SECONDS\n");
    return 2;
}
