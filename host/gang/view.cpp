/*
 * Shows a gang run on two stdio streams: texts, messages and a final table, with a block of
 * progress lines redrawn in place on the error stream. Out and Err print at once through Above, or
 * keep the text with its board until Ended. Progress and State only change a board's Line and mark
 * the view dirty; Tick turns that into a drawing, at a limited rate. Above erases the block,
 * writes and draws it again, so rows_ must match the screen at each step. Summary comes last, and
 * output-stream text passes through WriteOut, which goes silent after its first failure.
 */
#include "host/gang/view.h"

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <vector>

#include "host/cli/progress_display.h"

namespace knqp {
namespace {

// Caps the label column of the progress lines only; Table makes its column as wide as the longest
// label.
constexpr std::size_t kLabelWidth = 24;
// The shortest time between two throttled drawings. Changes that come sooner stay marked as dirty
// and show in a later one.
constexpr auto kRedraw = std::chrono::milliseconds(100);

// A long name (a by-id path) keeps its end, where such names differ.
std::string Fitted(const std::string& label, std::size_t width) {
    if (label.size() <= width) return label + std::string(width - label.size(), ' ');
    // `width` must be at least 2 here, or the subtraction wraps around. With width 24, a label of
    // 30 characters becomes ".." and its last 22.
    return ".." + label.substr(label.size() - (width - 2));
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.1f s", seconds);
    return text;
}

const char* Word(BoardVerdict verdict) {
    switch (verdict) {
        case BoardVerdict::kRunning:
            return "running";
        case BoardVerdict::kOk:
            return "ok";
        case BoardVerdict::kFailed:
            return "FAILED";
        case BoardVerdict::kStopped:
            return "stopped";
    }
    return "?";
}

// `text` in lines of at most `room` characters, broken at blanks, a longer word where it must.
std::vector<std::string> Wrapped(const std::string& text, std::size_t room) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // Steps over the blank. After the last word this passes the end of the text, which ends
        // the loop.
        at = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() <= room) {
            line += " " + word;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        // A word of 40 characters with room for 16 gives two full lines, and its last 8 begin a
        // line that later words may join. `room` must not be 0, or this would not end; Table
        // passes at least 16.
        while (word.size() > room) {
            lines.push_back(word.substr(0, room));
            word.erase(0, room);
        }
        line = word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

GangView::GangView(std::FILE* out, std::FILE* err, GangScreen screen,
                   std::vector<std::string> labels)
    : out_(out), err_(err), screen_(screen) {
    for (std::string& label : labels) {
        // Ends as the length of the longest label, or 24 if that is less, so Render shortens a
        // label only when the width is 24.
        width_ = std::max(width_, std::min(label.size(), kLabelWidth));
        Line line;
        line.label = std::move(label);
        lines_.push_back(std::move(line));
    }
    // Render takes 1 from the columns and converts to an unsigned type, so a width of 0 would
    // become a huge one and nothing would be cut.
    if (screen_.columns < 20) screen_.columns = 80;
    // Lets the first Tick draw the block before any event has come.
    dirty_ = screen_.progress;
}

std::string GangView::Render(const Line& line) const {
    std::string text = Fitted(line.label, width_) + "  ";
    // A result outranks a running progress, and that outranks the state text, so an ended board
    // keeps showing its verdict.
    if (line.result.verdict != BoardVerdict::kRunning) {
        char head[32];
        std::snprintf(head, sizeof head, "%-7s %s  ", Word(line.result.verdict),
                      Seconds(line.result.seconds).c_str());
        text += head + line.result.detail;
    } else if (line.progressing) {
        text += ProgressDisplay::Render(line.progress.label, line.progress.moved,
                                        line.progress.expected, line.progress.seconds,
                                        screen_.columns - static_cast<int>(text.size()));
    } else {
        text += line.state;
    }
    // A line that wrapped would throw the redrawing off by a row.
    std::size_t room = static_cast<std::size_t>(screen_.columns - 1);
    if (text.size() > room) text.resize(room);
    return text;
}

void GangView::Erase() {
    if (rows_ == 0) return;
    // The cursor rests on the row below the block, as each drawn line ends in a newline. This goes
    // up to the block's first row and clears from there to the end of the screen.
    std::fprintf(err_, "\033[%dA\r\033[J", rows_);
    rows_ = 0;
}

void GangView::Draw() {
    // Draws over the old block instead of erasing it first; the clearing code after each text
    // removes what a longer old text left behind.
    if (rows_ > 0) std::fprintf(err_, "\033[%dA", rows_);
    for (const Line& line : lines_) std::fprintf(err_, "\r%s\033[K\n", Render(line).c_str());
    std::fflush(err_);
    rows_ = static_cast<int>(lines_.size());
    dirty_ = false;
    drawn_ = std::chrono::steady_clock::now();
}

// Each line with one write, so that no other text gets inside it.
void GangView::Above(const std::vector<std::pair<bool, std::string>>& lines) {
    // Ended often has nothing to show, and then the block need not be taken away and drawn again.
    if (lines.empty()) return;
    if (screen_.progress) Erase();
    for (const auto& [err, text] : lines) {
        std::string line = text + "\n";
        // Flushes the other stream first, so that lines keep their order when both streams lead to
        // the same place.
        std::fflush(err ? out_ : err_);
        if (err) {
            std::fwrite(line.data(), 1, line.size(), err_);
        } else {
            WriteOut(line, false);
            wroteOut_ = true;
        }
    }
    // Writes nothing and only flushes, once for the whole batch.
    WriteOut("", true);
    std::fflush(err_);
    if (screen_.progress) Draw();
}

void GangView::Out(std::size_t board, const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    std::string text = lines_[board].label + ": " + line;
    if (screen_.textsAsState) {
        lines_[board].kept.emplace_back(false, text);
    } else {
        Above({{false, text}});
    }
}

// On a terminal that shows the texts as states, knqp's messages too wait for the board's end,
// where they come in their order with the texts.
void GangView::Err(std::size_t board, const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    std::string text = lines_[board].label + ": " + line;
    if (screen_.textsAsState) {
        lines_[board].kept.emplace_back(true, text);
    } else {
        Above({{true, text}});
    }
}

void GangView::Progress(std::size_t board, const ProgressEvent& event) {
    Line& line = lines_[board];
    switch (event.kind) {
        case ProgressEvent::Kind::kStarted:
            line.progressing = true;
            // Takes the whole event with its label. A later advance copies just the numbers, so
            // the label from the start stays.
            line.progress = event;
            break;
        case ProgressEvent::Kind::kAdvanced:
            line.progress.moved = event.moved;
            line.progress.expected = event.expected;
            line.progress.seconds = event.seconds;
            break;
        case ProgressEvent::Kind::kStopped:
            line.progressing = false;
            break;
    }
    dirty_ = true;
}

void GangView::State(std::size_t board, const std::string& text) {
    // An empty text leaves the last state standing, which is "starting" at first.
    if (text.empty()) return;
    lines_[board].state = text;
    dirty_ = true;
}

void GangView::Ended(std::size_t board, const BoardResult& result) {
    Line& line = lines_[board];
    // Stored before Above is called, since its redrawing must already show the verdict.
    line.result = result;
    line.progressing = false;
    dirty_ = true;
    // A failed board's whole story; of the others, knqp's messages (warnings, say).
    std::vector<std::pair<bool, std::string>> shown;
    for (auto& kept : line.kept) {
        // A board that ended well with three texts and one warning shows only the warning; a
        // failed one shows all four, in the order they came.
        if (kept.first || result.verdict == BoardVerdict::kFailed) shown.push_back(kept);
    }
    line.kept.clear();
    Above(shown);
    // Draws the new verdict when Above had nothing to print and so drew nothing.
    Tick();
}

void GangView::Tick() {
    if (!screen_.progress || !dirty_) return;
    if (rows_ > 0 && std::chrono::steady_clock::now() - drawn_ < kRedraw) {
        // Once all boards have ended, the last change is drawn without the delay, as no later call
        // may come to show it.
        bool ended = std::all_of(lines_.begin(), lines_.end(), [](const Line& l) {
            return l.result.verdict != BoardVerdict::kRunning;
        });
        if (!ended) return;
    }
    Draw();
}

std::string GangView::Table(const std::vector<std::string>& labels,
                            const std::vector<BoardResult>& results, int columns) {
    // The length of "PORT", which Fitted would otherwise shorten over short labels.
    std::size_t width = 4;
    for (const std::string& label : labels) width = std::max(width, label.size());
    std::string table = Fitted("PORT", width) + "  RESULT   TIME     DETAIL\n";
    int ok = 0, failed = 0, stopped = 0;
    for (std::size_t i = 0; i < labels.size() && i < results.size(); ++i) {
        const BoardResult& r = results[i];
        char middle[48];
        std::snprintf(middle, sizeof middle, "  %-7s  %s  ", Word(r.verdict),
                      Seconds(r.seconds).c_str());
        const std::string head = Fitted(labels[i], width) + middle;
        // A line as wide as the terminal would wrap where the terminal pleases.
        const std::size_t room = columns > 0 ? static_cast<std::size_t>(columns - 1) : 0;
        // Too narrow for a column of its own, the detail goes on below the row, indented;
        // narrower still, wrapping would only chop it up.
        constexpr std::size_t kLeastRoom = 16;
        // With 12-character labels the head takes 32 characters. On 80 columns the room is 79, so
        // the detail wraps at 47 beside it. On 40 columns the room is 39, less than 32 + 16, so
        // the detail goes below, indented by 4 and wrapped at 35.
        const bool column = room >= head.size() + kLeastRoom;
        const std::size_t indent = column ? head.size() : 4;
        // Without a terminal width the room is 0, so this branch is taken and the row stays whole.
        if (room < indent + kLeastRoom || head.size() + r.detail.size() <= room) {
            std::string row = head + r.detail;
            // An empty detail would leave the blanks of the head at the end of the row. The
            // verdict's word is there, so a character other than a blank is always found.
            row.erase(row.find_last_not_of(' ') + 1);
            table += row + "\n";
        } else {
            std::vector<std::string> lines = Wrapped(r.detail, room - indent);
            std::string row = head;
            if (column && !lines.empty()) {
                row += lines.front();
                lines.erase(lines.begin());
            }
            row.erase(row.find_last_not_of(' ') + 1);
            table += row + "\n";
            for (const std::string& line : lines) table += std::string(indent, ' ') + line + "\n";
        }
        // Each comparison adds 0 or 1; a board still marked as running is in none of the three
        // counts.
        ok += r.verdict == BoardVerdict::kOk;
        failed += r.verdict == BoardVerdict::kFailed;
        stopped += r.verdict == BoardVerdict::kStopped;
    }
    table += std::to_string(labels.size()) + (labels.size() == 1 ? " board: " : " boards: ") +
             std::to_string(ok) + " ok, " +
             std::to_string(failed) + " failed";
    if (stopped) table += ", " + std::to_string(stopped) + " stopped";
    return table + "\n";
}

void GangView::Summary(const std::vector<BoardResult>& results) {
    if (screen_.progress) {
        Erase();
        // The erasing must reach the terminal before the table, which goes out on the other
        // stream.
        std::fflush(err_);
    }
    std::vector<std::string> labels;
    for (const Line& line : lines_) labels.push_back(line.label);
    std::string text = (wroteOut_ ? "\n" : "") + Table(labels, results, screen_.tableColumns);
    WriteOut(text, true);
}

// A reader that went away (head -1) leaves the boards to finish: said once, nothing more shown.
void GangView::WriteOut(const std::string& text, bool flush) {
    if (outClosed_) return;
    // With an empty text nothing is written and the call is a flush alone. A buffered write may
    // seem to succeed and fail only at the flush, so both are checked.
    bool failed = !text.empty() && std::fwrite(text.data(), 1, text.size(), out_) != text.size();
    if (!failed && flush) failed = std::fflush(out_) != 0;
    if (!failed) return;
    // Read at once, because the calls below may change errno.
    const int error = errno;
    outClosed_ = true;
    std::clearerr(out_);
    // When both streams are the same one, there is nowhere left to say it.
    if (out_ == err_) return;
    const std::string line =
        error == EPIPE ? "knqp: standard output closed; the boards go on to their end without it\n"
                       : std::string("knqp: cannot write standard output (") +
                             std::strerror(error) + "); the boards go on to their end without it\n";
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
}

}  // namespace knqp
