// What the summary says about one board, gathered from its worker's lines as they pass: the
// first differing address of a failed verify, knqp's own message, or the last text.
#pragma once

#include <string>

namespace knqp {

class BoardOutcome {
  public:
    void Out(const std::string& line);
    void Err(const std::string& line);
    // After the worker has ended.
    std::string Detail(bool succeeded) const;
    // The last text line, for the board's state while nothing else shows.
    const std::string& LastText() const { return lastText_; }

  private:
    bool inDifferences_ = false;
    std::string differing_;   // "7 of 32520 bytes differ"
    std::string difference_;  // what the summary gives for a board that differs
    std::string error_;
    std::string lastText_;
};

}  // namespace knqp
