// Answers the plug-in's message boxes for the user: a question (Yes/No) is answered Yes with
// --yes, asked on the terminal when standard input is one, and answered No otherwise; a notice
// (OK only) is shown on standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/cli/console.h"

namespace knqp {

class Questioner {
public:
    // `in` is read only when `terminal` says that it is a terminal.
    Questioner(Console& console, bool yes, bool terminal, std::FILE* in)
        : console_(console), yes_(yes), terminal_(terminal), in_(in) {}

    // From any thread; returns kAnswerYes, kAnswerNo or kAnswerOk.
    std::int32_t Ask(const std::string& text, const std::string& caption, std::uint32_t style);
    // --yes: a question is answered Yes for the user.
    bool AnswersYes() const { return yes_; }
    // In a gang's worker no one is asked: a question is answered No unless --yes.
    static void AskNoOne();
    static bool AsksNoOne();
    // Such a No, kept as the run's reason; knqp's line that says it.
    static std::string DeclineInGang();
    // How a message box shows on standard error.
    static std::string Box(const std::string& caption, const std::string& text);

private:
    Console& console_;
    bool yes_;
    bool terminal_;
    std::FILE* in_;
};

}  // namespace knqp
