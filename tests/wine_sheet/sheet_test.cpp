// The plug-in's settings sheet on a real desktop: the DLL is loaded by its full path and given
// knqp's host objects, its Settings command shows its two pages in knqp's property sheet, and the
// test is the user at that sheet, operating the controls through window messages. The message
// boxes are answered by a watcher thread. COM2 must lead to a line nobody answers (sheet.sh maps
// it to a pseudo-terminal and checks what arrived there).
// Prints one line per check; exit status 0 when all hold.
// clang-format off
#include <windows.h>  // before the headers that build on it
#include <commctrl.h>
#include <prsht.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/device_database_file.h"
#include "host/cli/console.h"
#include "host/cli/progress_display.h"
#include "host/cli/question.h"
#include "host/ide/device_database.h"
#include "host/ide/host_system.h"
#include "host/ide/menu_service.h"
#include "host/ide/output_window.h"
#include "host/ide/settings_service.h"
#include "host/ide/status_bar.h"
#include "host/ide/tool_host.h"
#include "hostapi/bootloader_intef.h"
#include "hostapi/plugin_interfaces.h"
#include "resources/page_ids.h"
#include "tests/support/ide_host.h"
#include "tests/wine_sheet/box_watcher.h"
#include "tests/wine_sheet/screenshot.h"

namespace {

constexpr char kDevice[] = "KV176-32K";  // program memory 0 to 7fff
constexpr char kSettingsFile[] = "\\KNBootLdrport.txt";
constexpr int kSettingsCommand = 106;
constexpr int kApplyButton = 0x3021;  // the sheet's Apply button
constexpr char kDialogClass[] = "#32770";
constexpr char kSheetCaption[] = "Programmer Settings";

constexpr char kUsbCaption[] = "RS232/USB Warning";
// `LastBoxIs` compares the whole text, so the line breaks and leading spaces in these two
// constants count.
constexpr char kUsbText[] =
    "When switching between RS232 and USB communication the programmer\n"
    "will be disabled. Cycle power on the programmer before re-enabling.\n"
    "After powering up the programmer, it may take several seconds before\n"
    "KORVAN will be able to connect to the programmer using USB.";
constexpr char kEraseCaption[] = "Vantrel Bootloader";
constexpr char kEraseText[] =
    "The Start address to Program/Erase the device is specified as '0',\n"
    "it will erase the bootloader program running on the device.\n"
    " Once this is done, you have to re-program the device to make\n"
    " the bootloader to work. Do you still want to continue?";

// `Check` alone raises these two; `main` prints them and derives the exit status from `failed`.
int passed = 0;
int failed = 0;

// Standard output of the program, which the output tab writes to; no progress line is drawn.
knqp::Console& ProgramConsole() {
    static knqp::Console console(stdout, stderr, false);
    return console;
}

// Counts and prints one result, then hands `ok` back, so that a step can stop where the checks
// after it would have nothing to work on.
bool Check(bool ok, const std::string& what) {
    ProgramConsole().FinishOutLine();
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    (ok ? passed : failed) += 1;
    return ok;
}

std::string ProgramDirectory() {
    char name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    std::string path(name, length);
    // Cut before the last backslash: `C:\t\sheet.exe` gives `C:\t`. File names appended to it
    // therefore begin with their own backslash.
    return path.substr(0, path.find_last_of('\\'));
}

std::string ReadFileText(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A marker instead of an empty string, so that a file that was not written can be told from an
    // empty one; `RunErase` checks for exactly this value.
    if (file == nullptr) return "<missing>";
    std::string text;
    char buffer[64];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

bool WriteFileText(const std::string& path, const char* text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fputs(text, file);
    // Buffered text may reach the disk only at the close, so its result is part of the answer.
    return std::fclose(file) == 0;
}

HWND Item(HWND page, int id) {
    return GetDlgItem(page, id);
}
bool Checked(HWND page, int id) {
    return IsDlgButtonChecked(page, id) == BST_CHECKED;
}
bool Enabled(HWND page, int id) {
    // A control that does not exist counts as not enabled.
    return Item(page, id) != nullptr && IsWindowEnabled(Item(page, id));
}
// By its style: a page that is not the current one is hidden as a whole.
bool Shown(HWND page, int id) {
    HWND item = Item(page, id);
    return item != nullptr && (GetWindowLongA(item, GWL_STYLE) & WS_VISIBLE) != 0;
}
std::string Text(HWND window) {
    // Texts longer than 255 characters are cut here.
    char text[256] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}
std::string Text(HWND page, int id) {
    return Text(Item(page, id));
}

std::string TabTitle(HWND sheet, int index) {
    char title[64] = {};
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    // The tab control writes the text through this pointer, which works because the sheet belongs
    // to this process.
    item.pszText = title;
    item.cchTextMax = sizeof(title);
    SendMessageA(PropSheet_GetTabControl(sheet), TCM_GETITEMA, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    return title;
}

// "text|data" of every entry of a combo box, in list order.
std::string ComboEntries(HWND page, int id) {
    std::string entries;
    const LRESULT count = SendDlgItemMessageA(page, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[64] = {};
        SendDlgItemMessageA(page, id, CB_GETLBTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(text));
        // The number attached to the entry is read apart from its text, so a list that shows the
        // right rates but carries other values is noticed.
        const LRESULT data =
            SendDlgItemMessageA(page, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        entries += std::string(i == 0 ? "" : " ") + text + "|" + std::to_string(data);
    }
    return entries;
}

// Each part is searched from the end of the one before it, and other text may stand between them.
// With "Erasing..." found at 0, the search for "Operation Aborted." starts at 10. A part listed
// twice must therefore occur twice.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) return false;
        at += part.size();
    }
    return true;
}

bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// knqp's host objects, assembled as a knqp session assembles them on Windows, with no memory
// images and no toolbar; every call the plug-in makes on them is logged.
struct KnqpHost {
    explicit KnqpHost(DeviceDatabase* database)
        : tool(knqp::HostParts{database, &output, &status, &menu, nullptr, &settings,
                               system.get()}) {
        // From here on the calls are logged; `OpenSheet` and `CommunicationsAtOpening` read that
        // log.
        tool.Observe(&calls);
    }

    // The order of these members matters: they are constructed from top to bottom, and each one
    // takes references or pointers to those above it. `tool` comes last because its constructor is
    // handed the addresses of nearly all the others.
    knqp::Questioner questioner{ProgramConsole(), false, false, nullptr};
    knqp::ProgressDisplay progress{ProgramConsole()};
    std::unique_ptr<knqp::HostSystem> system =
        knqp::HostSystem::Create(ProgramConsole(), questioner);
    knqp::OutputWindow output{ProgramConsole()};
    knqp::StatusBar status{progress};
    knqp::MenuService menu;
    knqp::SettingsService settings{*system};
    testhost::CallLog calls;
    knqp::ToolHost tool;
};

// What the user does while the sheet is in front of them; run from the sheet's message loop.
std::function<void()> userAtSheet;

void CALLBACK RunUserAtSheet(HWND, UINT, UINT_PTR timer, DWORD) {
    // Killed before the steps run: they pump messages themselves, and a timer still alive would
    // start the user a second time inside the first.
    KillTimer(nullptr, timer);
    if (userAtSheet) userAtSheet();
}

// One scenario over one loaded plug-in; the members are what every step needs.
class SheetTest {
  public:
    // Host and watcher are kept by reference and have to outlive the test.
    SheetTest(KnqpHost& host, sheet::BoxWatcher& watcher, std::string directory)
        : host_(host),
          watcher_(watcher),
          directory_(std::move(directory)),
          settingsFile_(directory_ + kSettingsFile) {}

    // Has to return true before `Run`, which uses the plug-in's interfaces without testing them
    // for null.
    bool Load();
    void Run();

  private:
    // The Settings command; while the host shows the sheet to the user, `steps` are that user,
    // and the last of them closes the sheet.
    bool OpenSheet(const char* what, const std::function<void()>& steps);
    void CommunicationsAtOpening();
    void ApplyPortChoices();
    void MemoryRanges();
    void EraseFromRangeStart();
    void EraseFromZero();
    void CloseWith(int button, const char* what);
    void ReopenAndReadBack();
    void HelpOfPage(int index, const char* shot);
    void ShutDownPlugin();

    // Sent, not posted: when it returns, the pages have handled the apply. A message box raised on
    // the way holds up this thread until the watcher's thread has answered it.
    void Apply() { SendMessageA(sheet_, PSM_APPLY, 0, 0); }
    // Dispatches the messages of the host's thread for `milliseconds`, the sheet's through
    // PropSheet_IsDialogMessage.
    void Pump(DWORD milliseconds) {
        PumpUntil([] { return false; }, milliseconds);
    }
    // Pumps until `done` holds or `milliseconds` pass; answers `done` at the end.
    bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds);
    // The page window at `index`, created when the sheet first showed it; null otherwise.
    HWND Page(int index) const {
        return sheet_ == nullptr ? nullptr : PropSheet_IndexToHwnd(sheet_, index);
    }
    HWND Communications() const { return Page(0); }
    HWND Ranges() const { return Page(1); }
    // A step notes this count before it acts and compares it afterwards, directly or through
    // `LastBoxIs`.
    std::size_t Boxes() { return watcher_.Seen().size(); }
    bool LastBoxIs(std::size_t before, const char* caption, const char* text, int button);
    // `at` is the size of the output text noted before a step; a position past the end would make
    // `substr` throw.
    std::string OutputSince(std::size_t at) const { return host_.output.Text().substr(at); }
    // Starts an erase and pumps until its last progress tick; the new output text.
    std::string RunErase(const char* what, bool checkLock);
    void Shot(const char* name);

    KnqpHost& host_;
    sheet::BoxWatcher& watcher_;
    std::string directory_;
    std::string settingsFile_;
    HWND sheet_ = nullptr;  // the sheet last shown, while it is open
    // Length of the call log when the Settings command was given, which separates this opening's
    // calls from earlier ones.
    std::size_t callsAtOpening_ = 0;
    HMODULE module_ = nullptr;
    // These three hold one reference each, given back in `ShutDownPlugin`.
    IKorvanToolPlugin* plugin_ = nullptr;
    IKorvanMenuProvider* menu_ = nullptr;
    IKorvanProgrammer* programmer_ = nullptr;
};

// True when exactly one box was answered since `before` was taken and it matches in caption, text
// and button. With `before` at 3 there must now be 4, so a second, unexpected box fails the check
// too.
bool SheetTest::LastBoxIs(std::size_t before, const char* caption, const char* text, int button) {
    // One copy serves all the comparisons, since the watcher may add a box between two calls.
    const std::vector<sheet::SeenBox> seen = watcher_.Seen();
    return seen.size() == before + 1 && seen.back().caption == caption &&
           seen.back().text == text && seen.back().pressed == button;
}

bool SheetTest::PumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
    // Elapsed time is an unsigned difference, which stays right when the tick count wraps.
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The window can be gone while `sheet_` still holds its handle, as this class does not
            // destroy the sheet itself; such a handle must not be given to the property sheet
            // macro.
            if (sheet_ == nullptr || !IsWindow(sheet_) ||
                !PropSheet_IsDialogMessage(sheet_, &message)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        // Tested once the queue is empty and before the time is, so a condition met by the last
        // messages counts even when the time has just run out.
        if (done()) return true;
        if (GetTickCount() - start >= milliseconds) return false;
        // Wakes on input or after 10 milliseconds at the latest, so that a condition changed by
        // another thread without a message is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void SheetTest::Shot(const char* name) {
    // The wait for the picture runs through this class's own `Pump`, so the sheet keeps handling
    // its messages meanwhile.
    Check(sheet::RequestScreenshot(directory_, name, sheet_, [this](DWORD ms) { Pump(ms); }),
          std::string("screenshot ") + name + " taken while the page shows");
}

// Goes from the DLL to the class factory, the object, its two further interfaces and finally the
// host. Each step needs the one before it, so the first failure ends the loading and the remaining
// members stay null.
bool SheetTest::Load() {
    const std::string path = directory_ + "\\KNBootloader.dll";
    module_ = LoadLibraryA(path.c_str());
    if (!Check(module_ != nullptr, "KNBootloader.dll loads by its full path")) return false;
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // Through void*: a FARPROC is no function type of its own.
    const auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    if (!Check(getClassObject != nullptr, "DllGetClassObject is exported")) return false;
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(CLSID_BootLoaderIntef, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
    if (!Check(SUCCEEDED(hr) && factory != nullptr, "the class factory of BootLoaderIntef")) {
        return false;
    }
    hr =
        factory->CreateInstance(nullptr, IID_IKorvanToolPlugin, reinterpret_cast<void**>(&plugin_));
    // Released before the result is checked, so it is given back on the failing path as well.
    factory->Release();
    if (!Check(SUCCEEDED(hr) && plugin_ != nullptr, "the object answers IKorvanToolPlugin")) {
        return false;
    }
    // The results are not read: both pointers start as null and are tested together below.
    plugin_->QueryInterface(IID_IKorvanMenuProvider, reinterpret_cast<void**>(&menu_));
    plugin_->QueryInterface(IID_IKorvanProgrammer, reinterpret_cast<void**>(&programmer_));
    if (!Check(menu_ != nullptr && programmer_ != nullptr, "menu provider and programmer")) {
        return false;
    }
    // The host has to be set before `Initialize`; the `&&` skips that call when `SetHost` fails.
    return Check(plugin_->SetHost(static_cast<IKorvanToolHost*>(&host_.tool)) == S_OK,
                 "SetHost with the tool host") &&
           Check(plugin_->Initialize(0) == S_OK, std::string("Initialize for ") + kDevice);
}

// The command leads into the sheet handler, which arms a timer and then calls `ShowToUser`. The
// timer fires from the sheet's message loop and runs `steps`, which pump messages in a nested
// loop. Control comes back here when the command returns. `asked` tells that the user's turn came,
// `shown` that the sheet was found and visible.
bool SheetTest::OpenSheet(const char* what, const std::function<void()>& steps) {
    sheet_ = nullptr;
    // Taken before the command runs, so the pages added during this opening fall after it.
    callsAtOpening_ = host_.calls.Calls().size();
    bool asked = false;
    bool shown = false;
    std::string problem;
    host_.settings.SetSheetHandler([&](knqp::Sheet& sheet) {
        userAtSheet = [&] {
            asked = true;
            sheet_ = FindWindowA(kDialogClass, kSheetCaption);
            shown = Check(sheet_ != nullptr && IsWindowVisible(sheet_) != FALSE,
                          std::string("the Settings command shows the sheet ") + what);
            if (shown) {
                // Gives the new sheet time to handle its first messages before the steps look at
                // it.
                Pump(300);
                steps();
            }
            // A scenario cut short leaves the sheet to its user, who is no longer there.
            if (sheet_ == nullptr || PropSheet_GetCurrentPageHwnd(sheet_) != nullptr) {
                sheet.Cancel();
            }
        };
        // Set before the sheet is shown, because `ShowToUser` does not return until the sheet is
        // done with. The callback cannot run early: a timer message is handed out when a loop
        // dispatches it.
        SetTimer(nullptr, 0, 0, RunUserAtSheet);
        return sheet.ShowToUser(&problem) ? S_OK : E_FAIL;
    });
    const HRESULT result = menu_->ExecuteCommand(0, kSettingsCommand);
    // The handler and `userAtSheet` refer to local variables of this call, so both are cleared
    // before it returns.
    host_.settings.SetSheetHandler(nullptr);
    userAtSheet = nullptr;
    if (!problem.empty()) std::printf("    %s\n", problem.c_str());
    // Without the user's turn no check about the sheet has been made yet, so the failure is
    // counted here. If the turn came but the sheet was not visible, it has been counted already.
    if (!asked) Check(false, std::string("the Settings command shows the sheet ") + what);
    if (!shown) return false;
    return Check(
        result == S_OK && !IsWindow(sheet_),
        std::string("the Settings command ends once the sheet shown ") + what + " is closed");
}

void SheetTest::CommunicationsAtOpening() {
    HWND sheet = sheet_;
    std::string provider;
    int pagesAdded = 0;
    // The whole log is searched for the provider's name, since registration may come before the
    // sheet is opened; pages count from `callsAtOpening_` on.
    const std::vector<std::string> calls = host_.calls.Calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string& call = calls[i];
        if (call.rfind("RegisterProvider(", 0) == 0) {
            // 17 is the length of "RegisterProvider(". The name ends at the last comma, so commas
            // inside it survive: "RegisterProvider(A,B,0)" gives "A,B". With several registrations
            // the last one stays.
            provider = call.substr(17, call.rfind(',') - 17);
        } else if (i >= callsAtOpening_ && call.rfind("AddPropertyPages(", 0) == 0) {
            // "AddPropertyPages(" is 17 characters long too, and `atoi` stops at the first
            // character after the number. Counts are summed, so two calls with one page each pass
            // like one call with two.
            pagesAdded += std::atoi(call.c_str() + 17);
        }
    }
    Check(provider == "Vantrel Quick Programmer",
          "the provider registers as \"Vantrel Quick Programmer\"");
    Check(pagesAdded == 2 && TabTitle(sheet, 0) == "Communications" &&
              TabTitle(sheet, 1) == "Memory Ranges",
          "two pages, \"Communications\" then \"Memory Ranges\"");
    Check(IsWindowVisible(GetDlgItem(sheet, IDHELP)) != FALSE, "the sheet shows a Help button");

    HWND page = Communications();
    if (!Check(page != nullptr, "the Communications page is created first")) return;
    // The settings file said 4: the hidden USB button holds the choice.
    Check(!Checked(page, IDC_COM1) && !Checked(page, IDC_COM2) && !Checked(page, IDC_COM3) &&
              !Checked(page, IDC_COM4) && Checked(page, IDC_USB),
          "settings file 4: only the USB button is checked");
    Check(Shown(page, IDC_COM1) && Shown(page, IDC_COM2) && Shown(page, IDC_COM3) &&
              Shown(page, IDC_COM4) && !Shown(page, IDC_USB),
          "COM 1 to COM 4 shown, USB hidden");
    Check(Text(page, IDC_COM1) == "COM 1" && Text(page, IDC_COM4) == "COM 4",
          "port buttons carry their texts");
    Check(ComboEntries(page, IDC_BAUD_LIST) ==
              "4800|4800 9600|9600 19200|19200 56000|56000 57600|57600",
          "the baud list holds the five rates with their values");
    // The index counts from 0, so 1 is the second entry, 9600.
    Check(SendDlgItemMessageA(page, IDC_BAUD_LIST, CB_GETCURSEL, 0, 0) == 1 &&
              Text(page, IDC_BAUD_LIST) == "9600",
          "the baud list shows 9600 at load");
    Check(Enabled(page, IDC_COM1) && Enabled(page, IDC_BAUD_LIST),
          "port buttons and baud list usable with no operation running");
}

// Works through the choices in a fixed order: USB from the settings file, then COM 2, then COM 2
// once more. The warning is expected for the first two applies and not for the third, so each
// apply builds on the one before.
void SheetTest::ApplyPortChoices() {
    HWND sheet = sheet_;
    HWND page = Communications();
    if (page == nullptr) return;

    std::size_t boxes = Boxes();
    Apply();
    Check(LastBoxIs(boxes, kUsbCaption, kUsbText, IDOK),
          "the first apply with USB on a new page warns about RS232/USB, answered OK");
    Check(ReadFileText(settingsFile_) == "4", "the settings file holds 4 after that apply");
    Check(!IsWindowEnabled(GetDlgItem(sheet, kApplyButton)), "Apply is greyed after an apply");

    // The button acts as under a real mouse click and notifies its page, which setting the check
    // mark by message would not do.
    SendMessageA(Item(page, IDC_COM2), BM_CLICK, 0, 0);
    Check(Checked(page, IDC_COM2) && !Checked(page, IDC_USB) && !Checked(page, IDC_COM1),
          "BM_CLICK on COM 2 checks it and clears the hidden USB button");
    Check(IsWindowEnabled(GetDlgItem(sheet, kApplyButton)) != FALSE,
          "a port click makes Apply usable");
    // Selecting by message sends no notification, so the page is told separately with the message
    // a user's choice would cause. Index 4 is the fifth entry, 57600.
    SendDlgItemMessageA(page, IDC_BAUD_LIST, CB_SETCURSEL, 4, 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_BAUD_LIST, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Item(page, IDC_BAUD_LIST)));
    Check(Text(page, IDC_BAUD_LIST) == "57600", "the baud list shows 57600 after the selection");
    Shot("communications");

    boxes = Boxes();
    Apply();
    Check(LastBoxIs(boxes, kUsbCaption, kUsbText, IDOK),
          "applying COM 2 after USB warns again, answered OK");
    Check(ReadFileText(settingsFile_) == "1", "the settings file holds exactly \"1\" for COM 2");

    // Without the deletion, the "1" left by the previous apply would satisfy the last check even
    // if nothing were written.
    DeleteFileA(settingsFile_.c_str());
    boxes = Boxes();
    Apply();
    Check(Boxes() == boxes, "a further apply of COM 2 shows no warning");
    Check(ReadFileText(settingsFile_) == "1", "every apply writes the settings file again");
}

// Leaves the range at 800 to 7fff, which `EraseFromRangeStart` relies on for an erase without a
// question.
void SheetTest::MemoryRanges() {
    HWND sheet = sheet_;
    PropSheet_SetCurSel(sheet, nullptr, 1);
    Pump(300);
    HWND page = Ranges();
    if (!Check(page != nullptr && PropSheet_GetCurrentPageHwnd(sheet) == page,
               "the Memory Ranges page shows as the second page")) {
        return;
    }
    Check(Text(page, IDC_RANGE_START) == "0" && Text(page, IDC_RANGE_END) == "7fff",
          "the range fields show 0 and 7fff");
    const int shown[] = {IDC_RANGE_START, IDC_RANGE_END,   IDC_PROGRAM_MEMORY,
                         IDC_CONFIG_BITS, IDC_ID_LOCATION, IDC_EEPROM_DATA,
                         IDC_START_HEX,   IDC_END_HEX,     IDC_RESET_ADDRESSES};
    const int hidden[] = {IDC_CALIBRATION_MEMORY, IDC_TEST_MEMORY, IDC_ERASE_ALL,
                          IDC_PRESERVE_EEPROM};
    bool allShown = true;
    for (int id : shown) allShown = allShown && Shown(page, id);
    bool allHidden = true;
    // A hidden control still has to exist; `Shown` alone is also false for one that is missing.
    for (int id : hidden) allHidden = allHidden && Item(page, id) != nullptr && !Shown(page, id);
    Check(allShown && allHidden,
          "range fields and four area boxes shown; calibration, test and erase options hidden");
    Check(Checked(page, IDC_PROGRAM_MEMORY) && Checked(page, IDC_CONFIG_BITS) &&
              Checked(page, IDC_EEPROM_DATA) && Enabled(page, IDC_EEPROM_DATA),
          "program, configuration and EEPROM chosen for a device with EEPROM");
    Shot("memory-ranges");

    std::size_t at = host_.output.Text().size();
    // The fields are hexadecimal: 100 is 256 and ff is 255, so the end lies one below the start.
    // Compared as text, "100" would come before "ff" and the range would look valid.
    SetDlgItemTextA(page, IDC_RANGE_START, "100");
    SetDlgItemTextA(page, IDC_RANGE_END, "ff");
    Apply();
    Check(Has(OutputSince(at), "End address must be greater than start address") &&
              Text(page, IDC_RANGE_START) == "0" && Text(page, IDC_RANGE_END) == "7fff",
          "end before start: the message in the output tab and both fields restored");

    at = host_.output.Text().size();
    // The end field still holds the 7fff restored by the refused apply.
    SetDlgItemTextA(page, IDC_RANGE_START, "800");
    Apply();
    Check(OutputSince(at).empty() && Text(page, IDC_RANGE_START) == "800",
          "range 800 to 7fff is taken without a message");
}

// `Erase` starts the operation, and this thread then pumps until the status bar counts another
// stop. The caller gets the output from just before the start onwards. With `checkLock` the
// Communications page is also examined during and after the operation.
std::string SheetTest::RunErase(const char* what, bool checkLock) {
    const std::size_t at = host_.output.Text().size();
    // Noted before the start, so that an erase which ends very quickly is not missed.
    const int stopped = host_.status.Stops();
    Check(programmer_->Erase() == S_OK, std::string("Erase starts ") + what);
    HWND page = Communications();
    // No messages are pumped between the start and these checks, so they see the page as the start
    // left it.
    if (checkLock && page != nullptr) {
        Check(!Enabled(page, IDC_COM1) && !Enabled(page, IDC_COM2) && !Enabled(page, IDC_COM3) &&
                  !Enabled(page, IDC_COM4) && !Enabled(page, IDC_USB) &&
                  !Enabled(page, IDC_BAUD_LIST) && host_.status.LastProgressText() == "Erasing",
              "while erasing: the port buttons and the baud list are disabled");
        // Apply during the operation changes nothing, not even the file.
        DeleteFileA(settingsFile_.c_str());
        Apply();
        Check(ReadFileText(settingsFile_) == "<missing>",
              "an apply during the operation writes no settings file");
    }
    Check(PumpUntil([&] { return host_.status.Stops() > stopped; }, 15000),
          std::string("the erase ") + what + " ends");
    // Lets messages still waiting at the stop be handled before the controls and the output are
    // read.
    Pump(100);
    if (checkLock && page != nullptr) {
        Check(Enabled(page, IDC_COM1) && Enabled(page, IDC_COM2) && Enabled(page, IDC_COM3) &&
                  Enabled(page, IDC_COM4) && Enabled(page, IDC_BAUD_LIST) &&
                  !Enabled(page, IDC_USB),
              "after the erase: COM 1 to COM 4 and the baud list usable again, USB not");
    }
    return OutputSince(at);
}

// Uses the start address 800 applied by `MemoryRanges`.
void SheetTest::EraseFromRangeStart() {
    const std::size_t boxes = Boxes();
    const std::string output = RunErase("from 800", true);
    Check(Boxes() == boxes, "an erase from 800 asks nothing");
    Check(InOrder(output, {"Erasing...", "Serial Receive Error.", "Error occurred."}),
          "no answer on COM 2: \"Serial Receive Error.\" then \"Error occurred.\"");
}

void SheetTest::EraseFromZero() {
    HWND page = Ranges();
    if (page == nullptr) return;
    // Puts the range back to 0 to 7fff, which is also what `ReopenAndReadBack` expects to find
    // stored.
    SetDlgItemTextA(page, IDC_RANGE_START, "0");
    Apply();

    std::size_t boxes = Boxes();
    // Set before the erase starts, because the watcher answers on its own thread as soon as it
    // sees the box.
    watcher_.Answer(kEraseCaption, IDNO);
    std::string output = RunErase("from 0, answered No", false);
    Check(LastBoxIs(boxes, kEraseCaption, kEraseText, IDNO),
          "range start 0: the worker asks the erase question, answered No");
    // The missing receive error is what shows that nothing went out: the erase answered Yes below
    // does end with it.
    Check(InOrder(output, {"Erasing...", "Operation Aborted."}) &&
              !Has(output, "Error occurred.") && !Has(output, "Serial Receive Error."),
          "No: \"Operation Aborted.\" and nothing sent");

    // Counted anew, since `LastBoxIs` allows one further box per erase and the one answered No is
    // already in the record.
    boxes = Boxes();
    watcher_.Answer(kEraseCaption, IDYES);
    output = RunErase("from 0, answered Yes", false);
    Check(LastBoxIs(boxes, kEraseCaption, kEraseText, IDYES),
          "the erase question again, answered Yes");
    Check(InOrder(output, {"Erasing...", "Serial Receive Error.", "Error occurred."}) &&
              !Has(output, "Operation Aborted."),
          "Yes: the erase goes out and finds no answer");
}

void SheetTest::CloseWith(int button, const char* what) {
    const std::size_t boxes = Boxes();
    // The press is posted, so the sheet ends during the pumping below and not in this call.
    PropSheet_PressButton(sheet_, button);
    // OK and Cancel end a modeless sheet by leaving it without a current page; its host then
    // destroys it.
    Check(PumpUntil([this] { return PropSheet_GetCurrentPageHwnd(sheet_) == nullptr; }, 5000) &&
              Boxes() == boxes,
          std::string(what) + " closes the sheet without a question");
}

// Runs on a second sheet after the first was closed with OK, so the values seen here have outlived
// the pages they were entered on.
void SheetTest::ReopenAndReadBack() {
    HWND page = Communications();
    if (page == nullptr) return;
    Check(Checked(page, IDC_COM2) && !Checked(page, IDC_COM1) && !Checked(page, IDC_USB),
          "new pages show COM 2 checked");
    Check(Text(page, IDC_BAUD_LIST) == "57600", "new pages show 57600");
    PropSheet_SetCurSel(sheet_, nullptr, 1);
    Pump(300);
    // Fetched after the switch: the second page has no window until the sheet has shown it.
    page = Ranges();
    Check(page != nullptr && Text(page, IDC_RANGE_START) == "0" &&
              Text(page, IDC_RANGE_END) == "7fff",
          "new pages show the stored range 0 to 7fff");
    HelpOfPage(0, "help-communications");
    HelpOfPage(1, "help-memory-ranges");
    CloseWith(PSBTN_CANCEL, "Cancel");
}

// The sheet's Help button on a page opens the help viewer; which topic it was asked for is read
// by sheet.sh from the viewer's trace.
void SheetTest::HelpOfPage(int index, const char* shot) {
    HWND sheet = sheet_;
    PropSheet_SetCurSel(sheet, nullptr, index);
    Pump(300);
    const std::string what = std::string("Help on page ") + TabTitle(sheet, index);
    std::printf("help request: page %d\n", index);
    // Flushed before the button is pressed, so that the line is in the output before the viewer
    // starts.
    std::fflush(stdout);
    // Posted as well; the viewer can appear only while the loop below runs.
    PropSheet_PressButton(sheet, PSBTN_HELP);
    HWND viewer = nullptr;
    PumpUntil(
        [&viewer] {
            viewer = FindWindowA("HH Parent", nullptr);
            return viewer != nullptr && IsWindowVisible(viewer);
        },
        10000);
    if (!Check(viewer != nullptr, what + " opens the help viewer")) return;
    Pump(500);
    Check(sheet::RequestScreenshot(directory_, shot, viewer, [this](DWORD ms) { Pump(ms); }),
          std::string("screenshot ") + shot + " taken while the viewer shows");
    // The viewer has to be gone before the next help request, or the search by window class would
    // find this one again.
    SendMessageA(viewer, WM_CLOSE, 0, 0);
    Check(PumpUntil([viewer] { return !IsWindow(viewer); }, 5000), what + ": the viewer closes");
}

void SheetTest::ShutDownPlugin() {
    // Removed first, so that the content read afterwards can only come from `Shutdown`; 1 stands
    // for COM 2, the port applied last.
    DeleteFileA(settingsFile_.c_str());
    Check(plugin_->Shutdown() == S_OK, "Shutdown");
    Check(ReadFileText(settingsFile_) == "1", "Shutdown writes the settings file with 1");
    menu_->Release();
    programmer_->Release();
    plugin_->Release();
    // Read after the three interfaces are released, so that references the plug-in gives back with
    // its last release are counted as returned.
    Check(host_.tool.Held() + host_.settings.Held() + host_.menu.Held() + host_.output.Held() +
                  host_.status.Held() ==
              0,
          "the plug-in holds no reference to the host after Shutdown");
}

// The first sheet changes the settings and the second reads them back, so the order is fixed. If
// the first opening fails, neither the second nor the shutdown is attempted; the result of the
// second does not hold up the shutdown.
void SheetTest::Run() {
    const bool shown = OpenSheet("at its first page", [this] {
        CommunicationsAtOpening();
        ApplyPortChoices();
        MemoryRanges();
        EraseFromRangeStart();
        EraseFromZero();
        CloseWith(PSBTN_OK, "OK");
    });
    if (!shown) return;
    OpenSheet("again", [this] { ReopenAndReadBack(); });
    ShutDownPlugin();
}

}  // namespace

// Settings file, device database and watcher are prepared before the plug-in is loaded; a failure
// in any of them ends the program with status 1.
int main() {
    const std::string directory = ProgramDirectory();
    CoInitialize(nullptr);
    // Registers the common control classes before a sheet that uses them is built.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    // A user who chose USB last time.
    if (!Check(WriteFileText(directory + kSettingsFile, "4"), "settings file written with 4")) {
        return 1;
    }
    // Stays null both when the file cannot be read and when it has no record for the device, so
    // one check below covers both cases.
    DeviceDatabase* database = nullptr;
    try {
        const formats::DeviceDatabaseFile file =
            formats::LoadDeviceDatabaseFile(directory + "\\devices.toml");
        const formats::DeviceRecord* record = file.Find(kDevice);
        if (record != nullptr) database = host::CreateDeviceDatabase(*record);
    } catch (const formats::DatabaseError& error) {
        std::printf("%s\n", error.what());
    }
    if (!Check(database != nullptr, std::string("device database with ") + kDevice)) return 1;

    sheet::BoxWatcher watcher({kUsbCaption, kEraseCaption});
    if (!Check(watcher.Start(), "message box watcher started")) return 1;
    {
        // The inner block ends host and test before the database is released, since the host keeps
        // a plain pointer to it. The watcher, declared outside, outlives them both.
        KnqpHost host(database);
        SheetTest test(host, watcher, directory);
        if (test.Load()) test.Run();
    }
    database->Release();
    std::printf("sheet: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
