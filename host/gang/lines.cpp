/*
 * Cuts a byte stream into lines, keeping the unfinished rest in pending_ between calls.
 */
#include "host/gang/lines.h"

namespace knqp {
namespace {

std::string WithoutCarriageReturn(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::vector<std::string> LineSplitter::Add(const std::string& bytes) {
    std::vector<std::string> lines;
    // The carriage return goes only once the line is complete, so "ab\r" followed by "\ncd" still
    // gives "ab" and leaves "cd" pending.
    pending_ += bytes;
    std::size_t begin = 0;
    for (std::size_t end; (end = pending_.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        lines.push_back(WithoutCarriageReturn(pending_.substr(begin, end - begin)));
    }
    pending_.erase(0, begin);
    return lines;
}

std::vector<std::string> LineSplitter::Finish() {
    std::vector<std::string> lines;
    if (!pending_.empty()) lines.push_back(WithoutCarriageReturn(pending_));
    pending_.clear();
    return lines;
}

}  // namespace knqp
