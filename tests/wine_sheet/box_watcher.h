// Answers the plug-in's message boxes in place of the user: a thread that finds a box by its
// caption, reads its text and presses the button set for that caption. Nothing in the plug-in
// knows about it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace sheet {

struct SeenBox {
    std::string caption;
    std::string text;
    int pressed = 0;  // IDOK, IDYES, IDNO
};

class BoxWatcher {
  public:
    // `captions` are the boxes to look for; each starts answered with `IDOK`.
    explicit BoxWatcher(std::vector<std::string> captions);
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    bool Start();
    // The button pressed on the next boxes of `caption`.
    void Answer(const std::string& caption, int button);
    // The boxes answered so far, in order.
    std::vector<SeenBox> Seen();

  private:
    static DWORD WINAPI Run(void* self);
    void Watch();

    struct Rule {
        std::string caption;
        int button;
    };
    std::vector<Rule> rules_;
    std::vector<SeenBox> seen_;
    CRITICAL_SECTION lock_;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};

}  // namespace sheet
