// What a gang run shows. On a terminal, one progress line per board on standard error, redrawn
// in place, with knqp's messages above it. When standard output is that terminal too, a board's
// texts show as its state, and in full above the progress lines once it has failed. Without a
// terminal, every line of a board prefixed with its name, whole lines only. At the end a table of
// the boards on standard output.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/gang/report.h"

namespace knqp {

enum class BoardVerdict { kRunning, kOk, kFailed, kStopped };

struct BoardResult {
    BoardVerdict verdict = BoardVerdict::kRunning;
    double seconds = 0;
    int exitStatus = -1;  // -1: ended by a signal, or never started
    std::string detail;
    std::string record;  // the worker's JSON object, when it sent one
};

struct GangScreen {
    bool progress = false;      // standard error is a terminal
    bool textsAsState = false;  // and standard output is one too
    int columns = 80;
    int tableColumns = 0;       // standard output's terminal width; 0 when it is none
};

class GangView {
  public:
    GangView(std::FILE* out, std::FILE* err, GangScreen screen, std::vector<std::string> labels);

    void Out(std::size_t board, const std::string& line);
    void Err(std::size_t board, const std::string& line);
    void Progress(std::size_t board, const ProgressEvent& event);
    // The board's state while no progress runs (its last text).
    void State(std::size_t board, const std::string& text);
    void Ended(std::size_t board, const BoardResult& result);
    // Redraws the progress lines when something changed and the last drawing is old enough.
    void Tick();
    // Takes the progress lines away and prints the table.
    void Summary(const std::vector<BoardResult>& results);

    // The table that Summary prints; with `columns`, a terminal's width, each line keeps
    // within it, a long detail going on below its column.
    static std::string Table(const std::vector<std::string>& labels,
                             const std::vector<BoardResult>& results, int columns = 0);
    // True once standard output could not be written: said once, nothing more shown there.
    bool OutputClosed() const { return outClosed_; }

  private:
    struct Line {
        std::string label;
        bool progressing = false;
        ProgressEvent progress;
        std::string state = "starting";
        BoardResult result;
        // Lines kept while the texts show as the state: standard error's are marked.
        std::vector<std::pair<bool, std::string>> kept;
    };

    std::string Render(const Line& line) const;
    // Whole lines, each on its stream (true: standard error), above the progress lines.
    void Above(const std::vector<std::pair<bool, std::string>>& lines);
    void Erase();
    void Draw();
    void WriteOut(const std::string& text, bool flush);

    std::FILE* out_;
    std::FILE* err_;
    GangScreen screen_;
    std::vector<Line> lines_;
    std::size_t width_ = 0;  // of the labels
    int rows_ = 0;           // progress lines on the screen now
    bool wroteOut_ = false;
    bool outClosed_ = false;
    bool dirty_ = false;
    std::chrono::steady_clock::time_point drawn_;
};

}  // namespace knqp
