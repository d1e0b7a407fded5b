#include "host/console.h"

#include <unistd.h>

namespace knqp {

Console::Console(std::FILE* out, std::FILE* err, bool progressOnTerminal)
    : out_(out),
      err_(err),
      progress_(progressOnTerminal),
      sharedTerminal_(progressOnTerminal && isatty(fileno(out)) == 1) {}

void Console::SendOutToErr() {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ = err_;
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
    ClearProgressLocked();
    if (text.empty()) return;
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
    // Standard output may be the same terminal: let its text end first.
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
}

}  // namespace knqp
