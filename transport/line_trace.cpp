/*
 * Appends the line's traffic to a text file. Opened or OpenFailed starts the file, Bytes and Event
 * do nothing while none is open, and Closed or the destructor ends it. A line of bytes stays
 * unterminated so that later bytes can join it; direction_ tells whether there is one, and EndLine
 * must finish it before other text is written.
 */
#include "transport/line_trace.h"

#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// Longer than the gap between two bytes of one packet at the slowest rate, shorter than a
// target's think time: bytes after such a pause start a new line.
constexpr auto kPause = std::chrono::milliseconds(50);

// Timestamps count from the first trace of the process so that all lines of a file compare.
Clock::time_point Origin() {
    static const Clock::time_point origin = Clock::now();
    return origin;
}

const char* Label(LineTrace::Direction direction) {
    return direction == LineTrace::Direction::kTx ? "TX" : "RX";
}

}  // namespace

LineTrace::~LineTrace() {
    StopFile();
}

void LineTrace::Opened(const char* port, std::int32_t baud) {
    // Stamps without EndLine because no byte line is open here: StartFile resets direction_ for a
    // new file, and Closed ends the previous one.
    if (!StartFile()) return;
    Stamp(Clock::now());
    std::fprintf(file_, "open %s at %ld baud\n", port, static_cast<long>(baud));
    std::fflush(file_);
}

void LineTrace::OpenFailed(const char* port, const char* reason) {
    if (!StartFile()) return;
    Stamp(Clock::now());
    std::fprintf(file_, "open %s failed: %s\n", port, reason);
    StopFile();
}

void LineTrace::Closed() {
    if (file_ == nullptr) return;
    EndLine();
    Stamp(Clock::now());
    std::fputs("close\n", file_);
    StopFile();
}

void LineTrace::Bytes(Direction direction, const std::uint8_t* bytes, std::size_t count) {
    if (file_ == nullptr || count == 0) return;
    const Clock::time_point now = Clock::now();
    // After TX bytes, more TX within 30 ms joins their line; TX after 60 ms, or any RX, starts a
    // new one. An Event leaves direction_ at kNone, so the bytes after it start afresh too.
    if (direction != direction_ || now - lastByte_ > kPause) {
        EndLine();
        Stamp(now);
        std::fputs(Label(direction), file_);
        direction_ = direction;
    }
    for (std::size_t i = 0; i < count; ++i) std::fprintf(file_, " %02X", bytes[i]);
    lastByte_ = now;
    // Flushed on each call, so the file is complete up to the last transfer even if the process
    // dies.
    std::fflush(file_);
}

void LineTrace::Event(Direction direction, const char* what) {
    if (file_ == nullptr) return;
    EndLine();
    Stamp(Clock::now());
    std::fprintf(file_, "%s %s\n", Label(direction), what);
    std::fflush(file_);
}

bool LineTrace::StartFile() {
    if (file_ != nullptr) return true;
    const char* path = std::getenv("KNBOOT_TRACE");
    if (path == nullptr || *path == '\0') return false;
    file_ = std::fopen(path, "a");
    direction_ = Direction::kNone;
    // After a failed fopen file_ stays null, which turns the other methods into no-ops until the
    // next open tries again.
    return file_ != nullptr;
}

void LineTrace::StopFile() {
    if (file_ == nullptr) return;
    // Needs the file still open, since it may write the missing newline.
    EndLine();
    std::fclose(file_);
    file_ = nullptr;
}

void LineTrace::EndLine() {
    if (direction_ == Direction::kNone) return;
    std::fputc('\n', file_);
    direction_ = Direction::kNone;
}

void LineTrace::Stamp(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - Origin()).count();
    std::fprintf(file_, "%.6f ", seconds);
}
