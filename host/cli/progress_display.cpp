/*
 * Draws an operation's progress line and passes the same events to an optional listener. Start(),
 * Step() and Stop() frame an operation, while Moved() counts bytes from another thread, so the
 * values both sides touch are atomics. Expect() clears the time of the first byte and Start()
 * clears the byte count, so a new operation needs both. Render() builds the line from its
 * arguments alone, fitting it to the terminal's width.
 */
#include "host/cli/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace knqp {
namespace {

constexpr int kMaxBar = 30;
constexpr int kMinBar = 8;

// Shared by all displays of the process and not owned: it must outlive the operations that report
// to it.
ProgressListener* listener = nullptr;

std::string Rate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1024.0) {
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    }
    return text;
}

std::string Clock(double seconds) {
    // Rounding before the split carries over properly: 59.6 s becomes 60 and prints "1:00", not
    // "0:60". 3725 s prints "1:02:05".
    long total = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

void ProgressDisplay::SetListener(ProgressListener* l) { listener = l; }

std::string ProgressDisplay::Render(const std::string& label, std::uint64_t moved,
                                    std::uint64_t expected, double seconds, int columns,
                                    double countingSeconds) {
    char head[40];
    std::snprintf(head, sizeof head, "%-14s ", label.c_str());
    std::string line = head;
    // A line as wide as the terminal wraps, and every update would scroll.
    int room = std::max(columns, 20) - 1;
    // Capped, so that more bytes than expected cannot pass 100%. An expected amount of 0 makes
    // this 0 too, which keeps the divisions by `expected` below out of reach.
    std::uint64_t done = std::min(moved, expected);
    std::vector<std::string> tails;  // the fullest first
    if (done == 0) {
        tails = {"  " + Clock(seconds) + " elapsed", " " + Clock(seconds)};
    } else {
        double counting = countingSeconds < 0 ? seconds : countingSeconds;
        // A rate of 0 marks "no time measured yet"; the time left then shows "?" instead of
        // dividing by it.
        double rate = counting > 0 ? static_cast<double>(done) / counting : 0.0;
        std::string left = rate > 0 ? Clock(static_cast<double>(expected - done) / rate) : "?";
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100 / expected));
        tails = {std::string(" ") + percent + "  " + Rate(rate) + "  " + Clock(seconds) +
                     " elapsed, " + left + " left",
                 std::string(" ") + percent + "  " + Clock(seconds) + " elapsed, " + left +
                     " left",
                 std::string(" ") + percent + " " + Clock(seconds) + ", " + left + " left",
                 std::string(" ") + percent};
    }
    // The shortest tail is the fallback when none leaves room for a bar of kMinBar and its two
    // brackets.
    std::string tail = tails.back();
    for (const std::string& t : tails) {
        if (static_cast<int>(line.size() + t.size()) + 2 + kMinBar <= room) {
            tail = t;
            break;
        }
    }
    // At 80 columns, room is 79; a 15-character head and a 42-character tail leave 79 - 57 - 2 =
    // 20 for the bar.
    int width = std::min(kMaxBar, room - static_cast<int>(line.size() + tail.size()) - 2);
    if (width < kMinBar) {
        // Too narrow: the padding of the label goes first, and the bar may shrink to 3. What is
        // still too long is cut at the end.
        line = label + " ";
        width = std::max(3, room - static_cast<int>(line.size() + tail.size()) - 2);
    }
    std::string bar(width, ' ');
    if (done == 0) {
        // Nothing counted yet (an erase, say): a marker sweeping the bar shows that it is busy.
        int span = std::max(1, width - 3);
        // Four cells a second, there and back: at width 20 the span is 17, so 5 s gives 20,
        // mirrored to 34 - 20 = 14.
        int position = static_cast<int>(seconds * 4) % (2 * span);
        if (position >= span) position = 2 * span - position;
        bar.replace(position, std::min(3, width), std::string("<=>").substr(0, width));
    } else {
        // Rounded down, so the bar is full only once all expected bytes have moved.
        int filled = static_cast<int>(done * width / expected);
        bar = std::string(filled, '#') + std::string(width - filled, '.');
    }
    line += "[" + bar + "]" + tail;
    if (static_cast<int>(line.size()) > room) line.resize(room);
    return line;
}

void ProgressDisplay::Moved(std::uint64_t bytes) {
    moved_ += bytes;
    // Later calls leave the first time alone, and a call with 0 bytes does not count as movement.
    if (firstMoved_ns_ != 0 || bytes == 0) return;
    std::int64_t none = 0;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // The exchange succeeds only while the value is still 0, so one caller sets the time even if
    // several arrive together. A clock reading of 0 is stored as 1, as 0 means that nothing moved.
    firstMoved_ns_.compare_exchange_strong(none, now == 0 ? 1 : now);
}

bool ProgressDisplay::FirstMoved(std::chrono::steady_clock::time_point* when) const {
    // Read once, so that the test and the conversion see the same value if Expect() resets it
    // meanwhile.
    const std::int64_t ns = firstMoved_ns_;
    if (ns == 0) return false;
    *when = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(ns)));
    return true;
}

void ProgressDisplay::Start(const std::string& label) {
    label_ = label;
    running_ = true;
    moved_ = 0;
    counting_ = false;
    started_ = std::chrono::steady_clock::now();
    if (listener) listener->Started(label);
    Step();
}

void ProgressDisplay::Step() {
    if (!running_) return;
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - started_).count();
    std::uint64_t moved = moved_;
    // Starts the clock for the rate at the first step that sees bytes, leaving a preceding erase
    // out of it.
    if (moved != 0 && !counting_) {
        counting_ = true;
        firstMoved_ = now;
    }
    // Told before the console is asked, so a listener gets its reports even where no bar is drawn.
    if (listener) listener->Advanced(moved, expected_, seconds);
    if (!console_.ProgressEnabled()) return;
    // The steps come every quarter second: the first bytes moved at most that long ago.
    double counting =
        counting_ ? std::chrono::duration<double>(now - firstMoved_).count() + 0.25 : -1;
    console_.ShowProgress(
        Render(label_, moved, expected_, seconds, console_.Columns(), counting));
}

void ProgressDisplay::Stop() {
    // A second Stop() does nothing, so the listener is not told twice.
    if (!running_) return;
    running_ = false;
    if (listener) listener->Stopped();
    console_.ClearProgress();
}

}  // namespace knqp
