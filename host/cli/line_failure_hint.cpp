/*
 * Turns the transport's report of a failed exchange with a board into a cause and, for a port that
 * did open, advice on what to check. The first check that matches returns, so their order decides
 * the text: a port that did not open, then the named kinds of failure, then whether the board
 * answered at all, and last the plain lack of an answer. It keeps no state and works from its
 * arguments alone.
 */
#include "host/cli/line_failure_hint.h"

namespace knqp {
namespace {

// Only 1 takes the singular: 0 and 2 give "0 good answers" and "2 good answers".
std::string GoodAnswers(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " good answer" : " good answers");
}

}  // namespace

std::string LineFailureHint(const PortReport& report, const std::string& port, int baud,
                            const std::string& device, const std::string& noAnswerAdvice) {
    if (!report.openFailure.empty()) return "cannot open " + port + ": " + report.openFailure;
    const std::string& kind = report.failure;
    // A hangup is reported whatever the count, so it can read "after 0 good answers".
    if (kind == "hangup") {
        return "the line to the board on " + port + " hung up after " +
               GoodAnswers(report.goodAnswers) +
               ": the adapter was unplugged, or the board lost its power. Check the cable, the "
               "adapter and the board's power, then run the command again.";
    }
    // Good answers are counted in the failing operation; `answered` spans the run, whose
    // earlier operation (a read first) the board may have answered.
    if (kind == "silent" && (report.goodAnswers > 0 || report.answered)) {
        // With `answered` set but no good answer in this operation the count is left out, since a
        // zero would seem to deny the earlier answers. A silent board with neither falls through
        // to the last text.
        return "the board on " + port + " stopped answering" +
               (report.goodAnswers > 0 ? " after " + GoodAnswers(report.goodAnswers)
                                       : std::string()) +
               ": it was reset, lost its power or the cable came loose, or its memory ends "
               "sooner than a " + device + "'s. Check the board's power and the cable, and that "
               "-d " + device + " is the board's device, then run the command again.";
    }
    if (kind == "checksum") {
        return "the board on " + port + " answered, but its answers were damaged (wrong "
               "checksum). Check the baud rate (-b), the cable, and that nothing else talks on "
               "the line.";
    }
    if (kind == "mismatch") {
        return "the board on " + port + " answered, but not as a " + device + " does (answers "
               "to another address, or of another length or command). Check that -d names the "
               "board's device, and that nothing else talks on the line.";
    }
    if (kind == "incomplete") {
        return "the board on " + port + " answered, but an answer did not end in time (its "
               "bytes trickled, or never stopped). Check the baud rate (-b), the cable, and "
               "that nothing else talks on the line.";
    }
    // Takes a board that answered but whose kind is empty or not named above. A new kind needs its
    // own branch before this one, or it is reported as damaged answers.
    if (report.answered) {
        return "the board on " + port + " answered, but its answers were damaged (wrong "
               "checksum, header or length). Check the baud rate (-b), and that nothing else "
               "talks on the line.";
    }
    // The port's own advice replaces the general advice whole; the opening with port and baud rate
    // stays.
    return "no answer from the board on " + port + " at " + std::to_string(baud) + " baud. " +
           (noAnswerAdvice.empty()
                ? "Check the wiring, that the board is reset into its bootloader, and the baud "
                  "rate (-b)."
                : noAnswerAdvice);
}

}  // namespace knqp
