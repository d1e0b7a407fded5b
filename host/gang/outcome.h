// What the summary says about one board: from the record its worker sent, the first differing
// address of a failed verify or knqp's reason; the worker's last text for a board that succeeded.
#pragma once

#include <string>

namespace knqp {

class BoardOutcome {
  public:
    void Out(const std::string& line);
    // After the worker has ended; `record` as it sent it, empty when it sent none.
    std::string Detail(bool succeeded, const std::string& record) const;
    // The last text line, for the board's state while nothing else shows.
    const std::string& LastText() const { return lastText_; }

  private:
    std::string lastText_;
};

}  // namespace knqp
