/*
 * Turns the text of a reset sequence into steps and plays them through two callbacks, so the same
 * code serves any kind of line. TakeRequestedReset gets the text from the environment and has
 * ParseResetSequence check it whole before a line is touched; the caller then passes the steps to
 * RunResetSequence. A step holds either levels or a wait, and both functions rely on that.
 */
#include "transport/reset_sequence.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

namespace {

// Lowers the case as well, so " DTR=1 " is read as "dtr=1".
std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string lower;
    for (std::size_t i = begin; i < end; ++i) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    return lower;
}

}  // namespace

bool ParseResetSequence(const std::string& text, std::vector<ResetStep>* steps,
                        std::string* error) {
    steps->clear();
    const std::string usage = "give steps such as dtr=1,rts=0,100ms separated by commas";
    std::size_t start = 0;
    bool levelsOpen = false;  // the last step holds levels still taking more
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (item.empty()) {
            *error = text.find_first_not_of(" \t,") == std::string::npos
                         ? "an empty sequence: " + usage
                         : "an empty step: " + usage;
            return false;
        }
        if ((item.rfind("dtr=", 0) == 0 || item.rfind("rts=", 0) == 0) && item.size() == 5 &&
            (item[4] == '0' || item[4] == '1')) {
            // Neighbouring levels share a step until a wait closes it: "dtr=1,rts=1,100ms,rts=0"
            // gives both lines at 1, a wait of 100, then rts 0 with dtr left at -1.
            if (!levelsOpen) steps->push_back(ResetStep{});
            levelsOpen = true;
            int& line = item[0] == 'd' ? steps->back().dtr : steps->back().rts;
            // Already named in this step: "dtr=1,dtr=0" would otherwise lose its first level
            // unnoticed.
            if (line != -1) {
                *error = "'" + item + "' sets " + item.substr(0, 3) +
                         " again without a wait between: put one such as 50ms before it";
                return false;
            }
            line = item[4] - '0';
        } else if (item.size() > 2 && item.compare(item.size() - 2, 2, "ms") == 0 &&
                   item.find_first_not_of("0123456789") == item.size() - 2) {
            // Leading zeros are no digits of the value; more than five others cannot fit.
            const std::size_t digits = item.size() - 2 - std::min(item.find_first_not_of('0'),
                                                                  item.size() - 2);
            const unsigned long ms = std::strtoul(item.c_str(), nullptr, 10);
            if (digits > 5 || ms > 10000) {
                *error = "'" + item + "': a wait is at most 10000ms";
                return false;
            }
            ResetStep wait;
            wait.waitMs = static_cast<std::uint32_t>(ms);
            steps->push_back(wait);
            levelsOpen = false;
        } else {
            *error = "'" + item + "' is no step: " + usage +
                     " (1 asserts a line, 0 releases it; a wait in milliseconds)";
            return false;
        }
        if (comma == std::string::npos) break;
        // After a trailing comma this equals the text's size, which substr accepts; the empty item
        // is then refused.
        start = comma + 1;
    }
    return true;
}

bool RunResetSequence(const std::vector<ResetStep>& steps,
                      const std::function<bool(int dtr, int rts)>& setLines,
                      const std::function<bool(std::uint32_t ms)>& wait) {
    // The levels carry over between steps, because `setLines` wants both: after dtr=1, a step with
    // only rts=0 calls setLines(1, 0).
    int dtr = 0, rts = 0;
    for (const ResetStep& step : steps) {
        // No level named marks a wait, even one of 0 ms.
        if (step.dtr < 0 && step.rts < 0) {
            if (!wait(step.waitMs)) return false;
            continue;
        }
        if (step.dtr >= 0) dtr = step.dtr;
        if (step.rts >= 0) rts = step.rts;
        if (!setLines(dtr, rts)) return false;
    }
    // The plug-in keeps both lines inactive while it talks to the board.
    if (dtr != 0 || rts != 0) return setLines(0, 0);
    return true;
}

bool TakeRequestedReset(std::vector<ResetStep>* steps, std::string* error) {
    static std::atomic<bool> taken{false};
    const char* text = std::getenv("KNBOOT_RESET");
    // The flag is tested last, so an unset or empty variable does not use up the one turn; the
    // exchange lets a single thread through.
    if (text == nullptr || *text == '\0' || taken.exchange(true)) return false;
    // True for a bad text too, so the caller must look at `error`. Success does not clear it: pass
    // it in empty.
    if (ParseResetSequence(text, steps, error)) return true;
    *error = "KNBOOT_RESET: " + *error;
    return true;
}
