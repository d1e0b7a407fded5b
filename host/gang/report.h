// The progress report of a gang worker: the worker is a knqp of its own that runs one board; it
// sends its progress events, one line each, on a descriptor that the knqp running the gang gave
// it, and that knqp draws them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/cli/progress_display.h"

namespace knqp {

struct ProgressEvent {
    enum class Kind { kStarted, kAdvanced, kStopped };
    Kind kind = Kind::kStopped;
    std::string label;        // kStarted: the operation's word, e.g. "Programming"
    std::uint64_t moved = 0;  // kAdvanced: image bytes moved of `expected` (0: unknown)
    std::uint64_t expected = 0;
    double seconds = 0;  // kAdvanced: since the operation started
};

// One line, with its line end.
std::string FormatEvent(const ProgressEvent& event);
// A line as FormatEvent wrote it (without its line end); false for anything else.
bool ParseEvent(const std::string& line, ProgressEvent* event);

// The worker's side: the events of its progress display, each line handed to `send`, which
// says whether it went out; after the first that did not, no more are sent.
class ReportWriter final : public ProgressListener {
  public:
    explicit ReportWriter(std::function<bool(const std::string&)> send) : send_(std::move(send)) {}
    void Started(const std::string& label) override;
    void Advanced(std::uint64_t moved, std::uint64_t expected, double seconds) override;
    void Stopped() override;

  private:
    void Send(const ProgressEvent& event);
    std::function<bool(const std::string&)> send_;
};

}  // namespace knqp
