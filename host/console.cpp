/*
 * Merges texts, messages, questions and a redrawn progress line onto two streams that may be one
 * terminal. The writing methods take mutex_ and share their steps through the ...Locked helpers,
 * which expect it to be held already. outEndsLine_, owedNewline_ and progressShown_ record how the
 * last writer left the line, so that the next one knows whether to wipe the progress or end a text
 * first. Between BeginQuestion and EndQuestion, Out only collects its text in held_.
 */
#include "host/console.h"

#include <unistd.h>
#ifndef _WIN32
#include <sys/ioctl.h>
#endif

namespace knqp {

Console::Console(std::FILE* out, std::FILE* err, bool progressOnTerminal)
    : out_(out),
      err_(err),
      progress_(progressOnTerminal),
      sharedTerminal_(progressOnTerminal && isatty(fileno(out)) == 1) {}

int Console::Columns() const {
#ifndef _WIN32
    struct winsize size {};
    if (ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

void Console::SendOutToErr() {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ = err_;
    // progress_ stands for standard error being a terminal, which is where the output now goes
    // too.
    sharedTerminal_ = progress_;
}

void Console::ClearProgressLocked() {
    if (!progressShown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    progressShown_ = false;
}

void Console::Out(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The question stays the last line until it is answered.
    if (asking_) {
        held_ += text;
        return;
    }
    OutLocked(text);
}

void Console::OutLocked(const std::string& text) {
    ClearProgressLocked();
    if (text.empty()) return;
    // Example: after Out("Erasing"), Err ends that line and sets owedNewline_; a following
    // Out("\nDone\n") then drops its first line end, which would otherwise leave a blank line. A
    // text that begins differently is written whole, and the debt lapses either way.
    std::size_t skip = owedNewline_ && text[0] == '\n' ? 1 : 0;
    owedNewline_ = false;
    std::fwrite(text.data() + skip, 1, text.size() - skip, out_);
    std::fflush(out_);
    outEndsLine_ = text.back() == '\n';
}

void Console::FinishOutLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!outEndsLine_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        outEndsLine_ = true;
    }
}

void Console::Err(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearProgressLocked();
    // Standard output may be the same file or terminal: its text ends its line first, and the
    // line end that its next text begins with is then owed.
    if (!outEndsLine_) {
        std::fputc('\n', out_);
        outEndsLine_ = true;
        owedNewline_ = true;
    }
    std::fflush(out_);
    std::fputs(line.c_str(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
}

void Console::ShowProgress(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!progress_ || asking_) return;
    if (sharedTerminal_ && !outEndsLine_) {
        // Drawn on the line of an unfinished text, the progress would wipe it out.
        std::fputc('\n', out_);
        std::fflush(out_);
        outEndsLine_ = true;
        owedNewline_ = true;
    }
    // Erasing after the text removes the tail of a longer line drawn before.
    std::fprintf(err_, "\r%s\033[K", line.c_str());
    std::fflush(err_);
    progressShown_ = true;
}

void Console::ClearProgress() {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearProgressLocked();
}

void Console::BeginQuestion(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearProgressLocked();
    asking_ = true;
    std::fflush(out_);
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
}

void Console::EndQuestion() {
    std::lock_guard<std::mutex> lock(mutex_);
    asking_ = false;
    std::string held;
    held.swap(held_);
    // OutLocked rather than Out, since this thread already holds mutex_ and cannot lock it twice.
    OutLocked(held);
}

}  // namespace knqp
