#include "host/cli/console.h"

#include <cerrno>
#include <cstring>

#include <chrono>
#include <ctime>

#include "host/cli/cli_system.h"

namespace knqp {

Console::Console(std::FILE* out, std::FILE* err, bool progressOnTerminal)
    : out_(out),
      err_(err),
      progress_(progressOnTerminal),
      sharedTerminal_(progressOnTerminal && IsTerminal(out)) {}

int Console::Columns() const {
    const int columns = TerminalColumns(err_);
    return columns > 0 ? columns : 80;
}

// Both streams are now the same, so the output shares the progress line's terminal exactly when
// progress is on.
void Console::SendOutToErr() {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ = err_;
    sharedTerminal_ = progress_;
}

// The caller holds mutex_, which is not recursive: calling ClearProgress() from a locked method
// would deadlock.
void Console::ClearProgressLocked() {
    if (!progressShown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    progressShown_ = false;
}

bool Console::AtLineStartLocked() const {
    if (asking_ && !held_.empty()) return held_.back() == '\n';
    if (verbosity_ == Verbosity::kQuiet) return quietLine_.empty();
    return outEndsLine_;
}

void Console::WriteOutLocked(const char* bytes, std::size_t count) {
    if (outClosed_ || count == 0) return;
    if (std::fwrite(bytes, 1, count, out_) != count) OutFailedLocked();
}

void Console::FlushOutLocked() {
    if (outClosed_) return;
    if (std::fflush(out_) != 0) OutFailedLocked();
}

// A reader that went away (head -1) must not stop the board half way: what is left to show is
// dropped, said once, and the operation goes on to its end.
void Console::OutFailedLocked() {
    const int error = errno;
    outClosed_ = true;
    std::clearerr(out_);
    const std::string what = out_ == err_ ? "standard error" : "standard output";
    const std::string line =
        error == EPIPE ? "knqp: " + what + " closed; the operation goes on to its end without it\n"
                       : "knqp: cannot write " + what + " (" + std::strerror(error) +
                             "); the operation goes on to its end without it\n";
    if (out_ != err_) {
        std::fputs(line.c_str(), err_);
        std::fflush(err_);
    }
}

bool Console::OutputClosed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outClosed_;
}

void Console::Out(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The plug-in's first-run text, for one, ends without a line end.
    const std::string own =
        !text.empty() && text[0] != '\n' && !AtLineStartLocked() ? "\n" + text : text;
    // The question stays the last line until it is answered.
    if (asking_) {
        held_ += own;
        return;
    }
    OutLocked(own);
}

void Console::SetResultLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    resultLine_ = line;
    resultFixed_ = true;
}

void Console::OutLocked(const std::string& text) {
    if (verbosity_ == Verbosity::kQuiet) {
        KeepResultLine(text);
        return;
    }
    ClearProgressLocked();
    if (text.empty()) return;
    std::size_t skip = owedNewline_ && text[0] == '\n' ? 1 : 0;
    owedNewline_ = false;
    WriteOutLocked(text.data() + skip, text.size() - skip);
    FlushOutLocked();
    outEndsLine_ = text.back() == '\n';
}

namespace {

// hh:mm:ss.mmm in local time.
std::string TimeOfDay() {
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const std::tm local = LocalTime(seconds);
    char text[32];
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

}  // namespace

void Console::PluginText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string stamped = text;
    if (verbosity_ == Verbosity::kVerbose) {
        stamped.clear();
        // Where the output stands when a question holds it back: at the end of what it holds.
        bool lineStart = asking_ && !held_.empty() ? held_.back() == '\n' : outEndsLine_;
        const std::string stamp = TimeOfDay();
        for (char c : text) {
            // The stamp waits for the first character that is no line end, so blank lines stay
            // bare and a leading '\n' stays first, where OutLocked() looks for it.
            if (lineStart && c != '\n' && c != '\r') stamped += stamp;
            stamped += c;
            lineStart = c == '\n';
        }
    }
    if (asking_) {
        held_ += stamped;
        return;
    }
    OutLocked(stamped);
}

void Console::KeepResultLine(const std::string& text) {
    if (resultFixed_) return;
    for (char c : text) {
        if (c != '\n') {
            quietLine_ += c;
            continue;
        }
        if (!quietLine_.empty() && quietLine_.back() == '\r') quietLine_.pop_back();
        // Detail lines (the differing addresses) are indented under the line they belong to;
        // the first completes a line that announces them.
        std::size_t first = quietLine_.find_first_not_of(" \t");
        if (first == 0) {
            resultLine_ = quietLine_;
        } else if (first != std::string::npos && !resultLine_.empty() && resultLine_.back() == ':') {
            resultLine_ += " " + quietLine_.substr(first);
        }
        quietLine_.clear();
    }
}

void Console::SetVerbosity(Verbosity verbosity) {
    std::lock_guard<std::mutex> lock(mutex_);
    verbosity_ = verbosity;
    // Progress stays off even if a later call raises the verbosity again.
    if (verbosity == Verbosity::kQuiet) progress_ = false;
}

void Console::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (verbosity_ != Verbosity::kQuiet) return;
    KeepResultLine("\n");
    if (resultLine_.empty()) return;
    resultFixed_ = false;
    const std::string line = resultLine_ + "\n";
    WriteOutLocked(line.data(), line.size());
    FlushOutLocked();
    resultLine_.clear();
}

void Console::Note(const std::string& line) {
    // Tested without the lock, because Err() takes it itself.
    if (verbosity_ == Verbosity::kQuiet) return;
    Err(line);
}

void Console::FinishOutLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!outEndsLine_) {
        WriteOutLocked("\n", 1);
        FlushOutLocked();
        outEndsLine_ = true;
    }
}

void Console::Err(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearProgressLocked();
    // Standard output may be the same file or terminal: its text ends its line first, and the
    // line end that its next text begins with is then owed.
    if (!outEndsLine_) {
        WriteOutLocked("\n", 1);
        outEndsLine_ = true;
        owedNewline_ = true;
    }
    FlushOutLocked();
    std::fputs(line.c_str(), err_);
    std::fputc('\n', err_);
    std::fflush(err_);
}

void Console::ShowProgress(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!progress_ || asking_) return;
    if (sharedTerminal_ && !outEndsLine_) {
        // Drawn on the line of an unfinished text, the progress would wipe it out.
        WriteOutLocked("\n", 1);
        FlushOutLocked();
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
    FlushOutLocked();
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
}

void Console::EndQuestion() {
    std::lock_guard<std::mutex> lock(mutex_);
    asking_ = false;
    std::string held;
    // The swap empties held_ for the next question. OutLocked() is called directly, since Out()
    // would lock mutex_ a second time.
    held.swap(held_);
    OutLocked(held);
}

}  // namespace knqp
