#include "host/gang/outcome.h"

#include "host/cli/image_check.h"
#include "host/cli/json_result.h"

namespace knqp {
namespace {

std::string Trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

void BoardOutcome::Out(const std::string& line) {
    std::string text = Trimmed(line);
    // The line's counts (-v) follow the result that the summary gives.
    if (text.empty() || text.rfind("Line: ", 0) == 0) return;
    lastText_ = text;
}

std::string BoardOutcome::Detail(bool succeeded, const std::string& record) const {
    BoardRecord r;
    if (succeeded || !ReadBoardRecord(record, &r)) return lastText_;
    // A blank check's reason names its first byte already.
    if (r.operation != "blank-check" && r.differing != 0 && !r.firstDifferences.empty()) {
        const JsonDifference& d = r.firstDifferences.front();
        return std::to_string(r.differing) + " of " + std::to_string(r.compared) +
               " bytes differ, the first at " + AreaAddress(d.area, d.address);
    }
    // The table keeps to the first sentence; the worker's own lines give the rest.
    if (r.error.empty()) return lastText_;
    return r.error.substr(0, r.error.find(". "));
}

}  // namespace knqp
