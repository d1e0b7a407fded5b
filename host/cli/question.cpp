/*
 * Settles each message box of the plug-in and shows its text on standard error whichever way it is
 * settled. Ask returns at once for a notice; a question passes --yes, then the gang flag, then the
 * terminal check, and is read from in_ only when none of them answers it. The order matters: --yes
 * still wins in a gang. The flag is shared by the whole process, and nothing here clears it.
 */
#include "host/cli/question.h"

#include <atomic>
#include <cctype>

#include "host/cli/json_result.h"
#include "hostapi/platform_services.h"

namespace knqp {
namespace {

constexpr std::uint32_t kButtonsMask = 0xF;
std::atomic<bool> askNoOne{false};

}  // namespace

void Questioner::AskNoOne() { askNoOne = true; }

bool Questioner::AsksNoOne() { return askNoOne; }

// The noted reason has no program prefix; only the returned line does, ready to follow the box's
// text.
std::string Questioner::DeclineInGang() {
    const std::string reason =
        "answered No: the boards of a gang are not asked (--yes answers Yes)";
    NoteError(reason);
    return "knqp: " + reason;
}

std::string Questioner::Box(const std::string& caption, const std::string& text) {
    return "\n" + caption + ":\n" + text + "\n";
}

std::int32_t Questioner::Ask(const std::string& text, const std::string& caption,
                             std::uint32_t style) {
    if ((style & kButtonsMask) != kBoxYesNo) {
        console_.Err(Box(caption, text));
        return kAnswerOk;
    }
    if (yes_) {
        console_.Err(Box(caption, text) + "knqp: answered Yes (--yes)");
        return kAnswerYes;
    }
    if (askNoOne) {
        console_.Err(Box(caption, text) + DeclineInGang());
        return kAnswerNo;
    }
    if (!terminal_) {
        console_.Err(Box(caption, text) +
                     "knqp: answered No: there is no terminal to ask on (--yes answers Yes)");
        return kAnswerNo;
    }
    std::string prompt = Box(caption, text) + "Answer yes or no [y/N]: ";
    bool yes = false;
    for (;;) {
        console_.BeginQuestion(prompt);
        char line[64] = {};
        if (std::fgets(line, sizeof line, in_) == nullptr) {
            // End of input: nothing echoed a line end.
            console_.BeginQuestion("\n");
            break;
        }
        std::string answer;
        // White space is dropped wherever it stands, so " Yes\n" compares as "yes" and a bare
        // Enter as empty, which means No. The casts keep negative char values out of the ctype
        // functions, where they are undefined.
        for (char c : std::string(line)) {
            if (!std::isspace(static_cast<unsigned char>(c))) {
                answer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        if (answer == "y" || answer == "yes") {
            yes = true;
            break;
        }
        if (answer.empty() || answer == "n" || answer == "no") break;
        prompt = "Please answer yes or no [y/N]: ";
    }
    // Each way out of the loop comes through here, because standard output stays held until the
    // question ends.
    console_.EndQuestion();
    return yes ? kAnswerYes : kAnswerNo;
}

}  // namespace knqp
