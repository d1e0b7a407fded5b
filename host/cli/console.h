// Standard output and standard error of knqp, shared by the plug-in's output tab, the progress
// display, questions and knqp's own messages, so that a progress line never cuts into a text.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace knqp {

class Console {
public:
    Console(std::FILE* out, std::FILE* err, bool progressOnTerminal);

    // knqp's own text for standard output, as given; it begins a line of its own when the
    // plug-in's last text left one unfinished.
    void Out(const std::string& text);
    // A text of the plug-in's output tab: as Out(), each line timestamped when verbose.
    void PluginText(const std::string& text);
    // From now on Out() writes to standard error: standard output carries data (read -).
    void SendOutToErr();
    // Ends the output with a line end when the last text did not.
    void FinishOutLine();
    // One message of knqp's own on standard error; a line end is added.
    void Err(const std::string& line);
    // A message that is no error: left out when quiet.
    void Note(const std::string& line);

    // Quiet: standard output keeps only its last result line, which Finish() prints; errors
    // still show. Verbose: the plug-in's lines begin with the time of day.
    enum class Verbosity { kQuiet, kNormal, kVerbose };
    void SetVerbosity(Verbosity verbosity);
    // The run's result is this line of what was shown (the texts after it being a report):
    // what quiet prints, whatever follows.
    void SetResultLine(const std::string& line);
    void Finish();
    // True once standard output could not be written (its reader went away): said once on
    // standard error, and nothing more is written to it.
    bool OutputClosed();

    // The progress line on standard error, replaced in place; only when it is a terminal.
    bool ProgressEnabled() const { return progress_; }
    // The width of the terminal that shows the progress line (80 when it cannot be told).
    int Columns() const;
    void ShowProgress(const std::string& line);
    void ClearProgress();

    // While a question waits for its answer the progress line stays away and the texts for
    // standard output wait; the answer has ended the question's line.
    void BeginQuestion(const std::string& text);
    void EndQuestion();

private:
    void ClearProgressLocked();
    void OutLocked(const std::string& text);
    void WriteOutLocked(const char* bytes, std::size_t count);
    void FlushOutLocked();
    void OutFailedLocked();

    void KeepResultLine(const std::string& text);
    bool AtLineStartLocked() const;

    std::FILE* out_;
    std::FILE* err_;
    bool outClosed_ = false;
    Verbosity verbosity_ = Verbosity::kNormal;
    std::string quietLine_;   // the unfinished line while quiet
    std::string resultLine_;  // the last line that is no indented detail
    bool resultFixed_ = false;
    bool progress_;
    std::mutex mutex_;
    bool progressShown_ = false;
    bool asking_ = false;
    bool outEndsLine_ = true;
    // Standard output is a terminal too, where the progress line shows below the last text.
    bool sharedTerminal_;
    // The progress line moved the output to a new line that its next text begins with.
    bool owedNewline_ = false;
    std::string held_;
};

}  // namespace knqp
