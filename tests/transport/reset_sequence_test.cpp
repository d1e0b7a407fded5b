// The reset sequence's text as users write it, and the lines it drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/reset_sequence.h"

namespace {

// The steps as text again: levels as "D1R-", waits as "100ms".
std::string Show(const std::vector<ResetStep>& steps) {
    std::string text;
    for (const ResetStep& step : steps) {
        if (!text.empty()) text += ' ';
        // A step prints as a wait only when neither line has a level, so a waitMs stored in a
        // level step would not show here.
        if (step.dtr < 0 && step.rts < 0) {
            text += std::to_string(step.waitMs) + "ms";
        } else {
            text += std::string("D") + (step.dtr < 0 ? "-" : std::to_string(step.dtr)) + "R" +
                    (step.rts < 0 ? "-" : std::to_string(step.rts));
        }
    }
    return text;
}

TEST(ResetSequence, TakesWhatUsersWrite) {
    // Neighbouring levels join into one step and a wait splits them: dtr=1,rts=1 gives D1R1, while
    // rts=0 after 100ms gives D-R0 with DTR left alone. Case, blanks and tabs do not matter, and
    // 10000 is itself still allowed.
    const struct {
        const char* text;
        const char* steps;
    } cases[] = {
        {"dtr=1,rts=1,100ms,rts=0,50ms,dtr=0", "D1R1 100ms D-R0 50ms D0R-"},
        {" DTR=1 , 10000MS ,\tDtr=0 ", "D1R- 10000ms D0R-"},
        {"rts=1", "D-R1"},
        {"0ms", "0ms"},
        {"dtr=1,00010000ms", "D1R- 10000ms"},
    };
    for (const auto& c : cases) {
        std::vector<ResetStep> steps;
        std::string error;
        EXPECT_TRUE(ParseResetSequence(c.text, &steps, &error)) << c.text << ": " << error;
        EXPECT_EQ(Show(steps), c.steps) << c.text;
    }
}

TEST(ResetSequence, RefusesWaitsBeyondTheCap) {
    // One above the cap, the same value behind leading zeros, and twenty nines, which no 64-bit
    // integer holds: that one too must end in the cap's message, not in a wrapped value.
    for (const char* text : {"10001ms", "00010001ms", "99999999999999999999ms"}) {
        std::vector<ResetStep> steps;
        std::string error;
        EXPECT_FALSE(ParseResetSequence(text, &steps, &error)) << text;
        EXPECT_NE(error.find("a wait is at most 10000ms"), std::string::npos) << text << ": "
                                                                             << error;
    }
}

}  // namespace
