// The plug-in asks its questions with real message boxes. A watcher thread looks out for them
// and shows each one's text on standard error, as knqp does on every system; it presses Yes on
// the erase question when the user said --yes, and OK on the RS232/USB notice while knqp
// operates the sheet unseen. Any other box is left to the user.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "host/cli/console.h"

namespace knqp {

class BoxWatcher {
  public:
    BoxWatcher(Console& console, bool answerYes);
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    // While the user has the sheet in front of them, they answer its notices themselves.
    void SetUserAtSheet(bool atSheet) { userAtSheet_ = atSheet; }

  private:
    void Watch();
    void Answer(HWND box);

    Console& console_;
    const bool answerYes_;
    std::atomic<bool> userAtSheet_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::set<HWND> seen_;  // boxes already told about, while they stay open
    std::thread thread_;
};

}  // namespace knqp
