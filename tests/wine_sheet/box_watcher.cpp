/*
 * A worker thread polls for dialog boxes by caption, records the text of each one it finds and
 * posts the click that the caption's rule asks for. `Answer`, `Seen` and the thread share the
 * rules and the record under one critical section. `Start` has to succeed before any box is
 * answered; the destructor signals the stop event and waits for the thread before it deletes the
 * lock.
 */
#include "tests/wine_sheet/box_watcher.h"

#include <algorithm>
#include <utility>

namespace sheet {
namespace {

constexpr char kDialogClass[] = "#32770";
constexpr int kTextControl = 0xFFFF;
constexpr DWORD kPollMilliseconds = 20;

}  // namespace

BoxWatcher::BoxWatcher(std::vector<std::string> captions) {
    InitializeCriticalSection(&lock_);
    for (std::string& caption : captions) rules_.push_back({std::move(caption), IDOK});
}

BoxWatcher::~BoxWatcher() {
    if (thread_ != nullptr) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
    }
    if (stop_ != nullptr) CloseHandle(stop_);
    DeleteCriticalSection(&lock_);
}

bool BoxWatcher::Start() {
    // Manual reset: once set, the event stays set.
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr) return false;
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    return thread_ != nullptr;
}

void BoxWatcher::Answer(const std::string& caption, int button) {
    EnterCriticalSection(&lock_);
    for (Rule& rule : rules_) {
        if (rule.caption == caption) rule.button = button;
    }
    LeaveCriticalSection(&lock_);
}

std::vector<SeenBox> BoxWatcher::Seen() {
    EnterCriticalSection(&lock_);
    std::vector<SeenBox> copy = seen_;
    LeaveCriticalSection(&lock_);
    return copy;
}

DWORD WINAPI BoxWatcher::Run(void* self) {
    static_cast<BoxWatcher*>(self)->Watch();
    return 0;
}

void BoxWatcher::Watch() {
    std::vector<HWND> pressed;  // boxes answered but maybe not yet gone
    // This wait is the polling pause and the stop test in one: a timeout means go on, a set event
    // ends the loop.
    while (WaitForSingleObject(stop_, kPollMilliseconds) == WAIT_TIMEOUT) {
        pressed.erase(
            std::remove_if(pressed.begin(), pressed.end(), [](HWND box) { return !IsWindow(box); }),
            pressed.end());
        EnterCriticalSection(&lock_);
        // A copy, so that the lock is not held during the window calls below.
        const std::vector<Rule> rules = rules_;
        LeaveCriticalSection(&lock_);
        for (const Rule& rule : rules) {
            HWND box = FindWindowA(kDialogClass, rule.caption.c_str());
            // A box is visible once its text is in place and its modal loop runs.
            if (box == nullptr || !IsWindowVisible(box) ||
                std::find(pressed.begin(), pressed.end(), box) != pressed.end()) {
                continue;
            }
            char text[1024] = {};
            GetDlgItemTextA(box, kTextControl, text, sizeof(text));
            EnterCriticalSection(&lock_);
            // Recorded before the click is posted, so a caller that resumes after the box closes
            // already finds it in `Seen`.
            seen_.push_back({rule.caption, text, rule.button});
            LeaveCriticalSection(&lock_);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(rule.button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, rule.button)));
            pressed.push_back(box);
        }
    }
}

}  // namespace sheet
