#include "host/gang/outcome.h"

namespace knqp {
namespace {

bool Begins(const std::string& text, const char* words) {
    return text.rfind(words, 0) == 0;
}

std::string Trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// knqp's own words: "Verify failed: 7 of 32520 bytes differ; first differing addresses:"
// followed by "  program 0x000200: wrote 0x0E, read 0x00"; "Not blank: program 0x000200 ...".
void BoardOutcome::Out(const std::string& line) {
    std::string text = Trimmed(line);
    // The line's counts (-v) follow the result that the summary gives.
    if (text.empty() || Begins(text, "Line: ")) return;
    lastText_ = text;
    if (inDifferences_) {
        inDifferences_ = false;
        auto colon = text.find(':');
        if (colon != std::string::npos) {
            difference_ = differing_ + ", the first at " + text.substr(0, colon);
        }
        return;
    }
    if (Begins(text, "Verify failed: ")) {
        inDifferences_ = difference_.empty();
        std::string rest = text.substr(15);
        differing_ = rest.substr(0, rest.find(';'));
        return;
    }
    if (Begins(text, "Not blank: ") && difference_.empty()) difference_ = text;
}

// The first sentence of knqp's first message, other than warnings and a Yes that --yes gave.
void BoardOutcome::Err(const std::string& line) {
    if (!error_.empty() || !Begins(line, "knqp: ") || Begins(line, "knqp: warning:") ||
        Begins(line, "knqp: answered Yes")) {
        return;
    }
    // A worker has no terminal to ask on, whatever the gang has.
    if (Begins(line, "knqp: answered No")) {
        error_ = "answered No: the boards of a gang are not asked (-y answers Yes)";
        return;
    }
    std::string text = line.substr(6);
    auto stop = text.find(". ");
    error_ = stop == std::string::npos ? text : text.substr(0, stop);
}

std::string BoardOutcome::Detail(bool succeeded) const {
    if (succeeded) return lastText_;
    if (!difference_.empty()) return difference_;
    if (!error_.empty()) return error_;
    return lastText_;
}

}  // namespace knqp
