// Whole lines out of a byte stream that arrives in pieces: a worker's output reaches the gang's
// screen one complete line at a time, so two boards' texts never meet inside a line.
#pragma once

#include <string>
#include <vector>

namespace knqp {

class LineSplitter {
  public:
    // The lines that `bytes` completes, without their line ends ("\n" or "\r\n").
    std::vector<std::string> Add(const std::string& bytes);
    // At the end of the stream: the unfinished rest as a line, if there is one.
    std::vector<std::string> Finish();
    // The unfinished rest so far, e.g. a text still being written.
    const std::string& Pending() const { return pending_; }

  private:
    std::string pending_;
};

}  // namespace knqp
