/*
 * Runs a thread that looks for this process's open message boxes about every 50 ms and handles two
 * kinds, known by their exact captions. Each round collects the visible boxes, forgets the ones
 * that have closed and hands the unseen rest to Answer, which prints the text and may press a
 * button. Only the watcher thread touches seen_; the mutex guards stop_.
 */
#include "host/win32/box_watcher.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "host/cli/question.h"

namespace knqp {
namespace {

constexpr char kBoxClass[] = "#32770";
constexpr char kEraseCaption[] = "Vantrel Bootloader";
constexpr char kNoticeCaption[] = "RS232/USB Warning";
// The text of a message box is its static control with this id.
constexpr int kBoxTextId = 0xFFFF;
constexpr auto kLookEvery = std::chrono::milliseconds(50);

// The box's thread answers in its modal loop; a bounded wait keeps knqp from hanging on one that
// is gone or stuck.
std::string WindowText(HWND window) {
    char text[4096] = {};
    DWORD_PTR length = 0;
    if (window) {
        SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, 1000, &length);
    }
    text[sizeof text - 1] = '\0';
    return text;
}

std::string BoxText(HWND box) {
    const std::string text = WindowText(GetDlgItem(box, kBoxTextId));
    std::string plain;
    for (char c : text) {
        if (c != '\r') plain += c;
    }
    return plain;
}

BOOL CALLBACK CollectBox(HWND window, LPARAM boxes) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[16] = {};
    if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
        GetClassNameA(window, name, sizeof name) > 0 && std::string(name) == kBoxClass) {
        reinterpret_cast<std::vector<HWND>*>(boxes)->push_back(window);
    }
    return TRUE;
}

void Press(HWND box, int button) {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

}  // namespace

// thread_ is declared last, so everything Watch uses is already constructed when the thread
// starts.
BoxWatcher::BoxWatcher(Console& console, bool answerYes)
    : console_(console), answerYes_(answerYes), thread_([this] { Watch(); }) {}

BoxWatcher::~BoxWatcher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void BoxWatcher::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kLookEvery, [this] { return stop_; })) {
        std::vector<HWND> boxes;
        EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
        std::set<HWND> open(boxes.begin(), boxes.end());
        for (auto it = seen_.begin(); it != seen_.end();) {
            // Windows may reuse a closed box's handle; a stale entry would keep the new box from
            // being reported.
            it = open.count(*it) ? std::next(it) : seen_.erase(it);
        }
        for (HWND box : boxes) {
            if (seen_.count(box)) continue;
            // Answer can wait up to a second for each text it reads, and the destructor needs the
            // mutex to set stop_.
            lock.unlock();
            Answer(box);
            lock.lock();
        }
    }
}

void BoxWatcher::Answer(HWND box) {
    const std::string caption = WindowText(box);
    if (caption == kEraseCaption) {
        // Recorded before any press, since the box may still be open at the next look and would be
        // reported twice.
        seen_.insert(box);
        const std::string shown = Questioner::Box(caption, BoxText(box));
        if (answerYes_) {
            console_.Err(shown + "knqp: answered Yes (--yes)");
            Press(box, IDYES);
        } else if (Questioner::AsksNoOne()) {
            console_.Err(shown + Questioner::DeclineInGang());
            Press(box, IDNO);
        } else {
            console_.Err(shown + "knqp: answer the question on the desktop (--yes answers Yes)");
        }
    } else if (caption == kNoticeCaption && !userAtSheet_) {
        // A notice passed over while the user is at the sheet stays out of seen_, so it is handled
        // in a later round if it is still open when they leave.
        seen_.insert(box);
        console_.Err(Questioner::Box(caption, BoxText(box)));
        Press(box, IDOK);
    }
}

}  // namespace knqp
