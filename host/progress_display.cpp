/*
 * Draws a transfer's progress as one console line and reports the same figures to an optional
 * listener. Start begins a run, Step redraws it and Stop clears it; Step and Stop do nothing
 * outside a run. The listener is one pointer shared by every display and is not owned here.
 */
#include "host/progress_display.h"

#include <algorithm>
#include <cstdio>

namespace knqp {
namespace {

constexpr int kBarWidth = 30;

ProgressListener* listener = nullptr;

// 1023 gives "1023 B/s" and 1536 gives "1.5 KiB/s".
std::string Rate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1024.0) {
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    }
    return text;
}

}  // namespace

void ProgressDisplay::SetListener(ProgressListener* l) { listener = l; }

std::string ProgressDisplay::Render(const std::string& label, std::uint64_t moved,
                                    std::uint64_t expected, double seconds) {
    char head[40];
    // Short labels are padded so the bars line up; the buffer cuts the text at 39 characters.
    std::snprintf(head, sizeof head, "%-14s ", label.c_str());
    std::string line = head;
    char tail[64];
    if (expected == 0) {
        // Nothing to count: a marker sweeping the bar shows that the line is busy.
        int position = static_cast<int>(seconds * 4) % (2 * (kBarWidth - 3));
        // Positions count 0 to 53 and fold back at 27: after 7 seconds, 28 becomes 26, so the
        // marker is moving left.
        if (position >= kBarWidth - 3) position = 2 * (kBarWidth - 3) - position;
        std::string bar(kBarWidth, ' ');
        bar.replace(position, 3, "<=>");
        std::snprintf(tail, sizeof tail, "] %5.1f s", seconds);
        return line + "[" + bar + tail;
    }
    // Without this cap, `filled` could exceed kBarWidth and the count of dots would go negative.
    std::uint64_t done = std::min(moved, expected);
    // Division rounds down: 512 of 2048 bytes fills 7 of 30 cells and shows 25%.
    int filled = static_cast<int>(done * kBarWidth / expected);
    int percent = static_cast<int>(done * 100 / expected);
    std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::snprintf(tail, sizeof tail, "] %3d%%  %s", percent, Rate(rate).c_str());
    return line + "[" + bar + tail;
}

void ProgressDisplay::Start(const std::string& label) {
    label_ = label;
    running_ = true;
    moved_ = 0;
    started_ = std::chrono::steady_clock::now();
    if (listener) listener->Started(label);
    Step();
}

void ProgressDisplay::Step() {
    if (!running_) return;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // The listener is told even when console progress is off.
    if (listener) listener->Advanced(moved_, expected_, seconds);
    if (!console_.ProgressEnabled()) return;
    console_.ShowProgress(Render(label_, moved_, expected_, seconds));
}

void ProgressDisplay::Stop() {
    if (!running_) return;
    running_ = false;
    if (listener) listener->Stopped();
    console_.ClearProgress();
}

}  // namespace knqp
