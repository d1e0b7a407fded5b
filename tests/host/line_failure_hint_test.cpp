// knqp's reason when a board did not answer as it should: each way a line fails gets its own
// words and its own advice, from what the transport saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cli/line_failure_hint.h"

namespace knqp {
namespace {

// Builds what the transport reports after a failed operation. By default the board has answered at
// some time in the run, so a count of 0 good answers does not by itself mean a board that was
// silent throughout; that takes answered set to false.
PortReport Failed(const char* kind, std::uint64_t goodAnswers, bool answered = true) {
    PortReport report;
    report.answered = answered;
    report.failure = kind;
    report.goodAnswers = goodAnswers;
    return report;
}

// Looks for key phrases and not whole texts, so advice can be reworded around them, while a
// comparison of all hints with each other makes sure that no two kinds of failure read the same.
TEST(LineFailureHint, EachFailureHasItsWordsAndAdvice) {
    struct Case {
        const char* name;
        PortReport report;
        std::vector<std::string> says;
    };
    // Only the reason for the failed open is set; the hint then has to give that reason and not
    // speak of answers.
    PortReport unopened;
    unopened.openFailure = "in use by another program";
    // The count of good answers shapes the sentence: 501 gives "after 501 good answers", 1 gives
    // the singular, and 0 leaves the count out, so that "stopped answering" is followed directly
    // by the colon.
    const std::vector<Case> cases = {
        {"no answer at all", Failed("silent", 0, false),
         {"no answer from the board on /dev/ttyUSB0 at 57600 baud.", "reset into its bootloader",
          "baud rate (-b)"}},
        {"silent after good answers", Failed("silent", 501),
         {"the board on /dev/ttyUSB0 stopped answering after 501 good answers", "power",
          "cable", "-d KV176-32K"}},
        {"silent after one good answer", Failed("silent", 1), {"after 1 good answer:"}},
        // The board answered an earlier operation of the run (a read first), then none.
        {"silent from the start of a later operation", Failed("silent", 0),
         {"the board on /dev/ttyUSB0 stopped answering:", "power", "cable"}},
        {"hung up", Failed("hangup", 12),
         {"the line to the board on /dev/ttyUSB0 hung up after 12 good answers", "unplugged",
          "power"}},
        {"wrong checksum", Failed("checksum", 3),
         {"the board on /dev/ttyUSB0 answered, but its answers were damaged (wrong checksum)",
          "baud rate (-b)", "nothing else talks"}},
        {"answers to something else", Failed("mismatch", 0),
         {"the board on /dev/ttyUSB0 answered, but not as a KV176-32K does",
          "-d names the board's device"}},
        {"an answer without end", Failed("incomplete", 7),
         {"the board on /dev/ttyUSB0 answered, but an answer did not end in time",
          "baud rate (-b)"}},
        {"bytes, but nothing known of them", Failed("", 0),
         {"answered, but its answers were damaged (wrong checksum, header or length)"}},
        {"a port that did not open", unopened,
         {"cannot open /dev/ttyUSB0: in use by another program"}},
    };
    std::vector<std::string> all;
    for (const Case& c : cases) {
        // Names the case in the output of a failed check, as the loop runs every case through the
        // same lines.
        SCOPED_TRACE(c.name);
        const std::string hint = LineFailureHint(c.report, "/dev/ttyUSB0", 57600, "KV176-32K", "");
        for (const std::string& words : c.says) {
            EXPECT_NE(hint.find(words), std::string::npos) << hint;
        }
        // Each hint is held against those before it, so the ten cases are compared in all 45
        // pairs. A new case must therefore bring a text of its own, even if its phrases are found.
        for (const std::string& other : all) EXPECT_NE(hint, other);
        all.push_back(hint);
    }
}

TEST(LineFailureHint, APortsOwnAdviceReplacesTheGeneralOneWhenNothingAnswered) {
    const std::string hint =
        LineFailureHint(Failed("silent", 0, false), "sim", 9600, "KV176-32K", "Start it again.");
    // Compared as a whole: the port's advice stands in place of the words on the bootloader and
    // the baud rate, not after them, and the port's name and speed are the ones passed in.
    EXPECT_EQ(hint, "no answer from the board on sim at 9600 baud. Start it again.");
}

}  // namespace
}  // namespace knqp
