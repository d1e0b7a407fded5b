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

    // Text for standard output, exactly as given.
    void Out(const std::string& text);
    // From now on Out() writes to standard error: standard output carries data (read -).
    void SendOutToErr();
    // Ends the output with a line end when the last text did not.
    void FinishOutLine();
    // One message of knqp's own on standard error; a line end is added.
    void Err(const std::string& line);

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

    std::FILE* out_;
    std::FILE* err_;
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
