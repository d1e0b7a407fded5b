// knqp's console and questions as a user sees them when standard output and standard error are
// one file or one terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/cli/console.h"
#include "host/cli/question.h"
#include "hostapi/platform_services.h"

namespace knqp {
namespace {

// Returns all that the file holds so far and leaves it ready for more output. C requires a flush
// or a seek between writing and reading on one stream, hence the flush and rewind before the loop
// and the seek to the end after it.
std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fseek(file, 0, SEEK_END);
    return text;
}

// Hands one temporary file to the console as both of its outputs, so the tests see the order and
// the line breaks a user would see on a terminal.
class SharedFile : public ::testing::Test {
protected:
    void TearDown() override { std::fclose(file_); }
    std::FILE* file_ = std::tmpfile();
};

TEST_F(SharedFile, KnqpsLineStartsBelowAnUnfinishedText) {
    Console console(file_, file_, false);
    console.Out("\n\nReading....\nRead Succeeded");
    // The text before ends without a newline, so the console has to add one before this message,
    // and another after it.
    console.Err("knqp: nothing was written");
    // The output now stands at the start of a line, so the leading newline of this text is
    // dropped; printing it would leave an empty line.
    console.Out("\nNext text\n");
    EXPECT_EQ(Contents(file_), "\n\nReading....\nRead Succeeded\nknqp: nothing was written\n"
                               "Next text\n");
}

TEST_F(SharedFile, TextsWaitWhileAQuestionIsAsked) {
    Console console(file_, file_, false);
    console.BeginQuestion("Answer yes or no [y/N]: ");
    // This text is held back until EndQuestion, so it does not run into the prompt. It then
    // appears with its own newline, because the prompt's line is still open.
    console.Out("\nErasing...");
    EXPECT_EQ(Contents(file_), "Answer yes or no [y/N]: ");
    console.EndQuestion();
    EXPECT_EQ(Contents(file_), "Answer yes or no [y/N]: \nErasing...");
}

struct AnswerCase {
    const char* typed;
    std::int32_t answer;
    int prompts;  // how often the question was put
    bool endsLine;  // knqp ended the prompt's line itself (nothing was echoed)
};

class TerminalAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswer, IsTakenOrAskedAgain) {
    const AnswerCase& c = GetParam();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
    std::fputs(c.typed, in);
    // Goes back to the start so that the questioner reads what was just put in, as if it had been
    // typed.
    std::rewind(in);
    Console console(err, err, false);
    Questioner questioner(console, false, true, in);
    EXPECT_EQ(questioner.Ask("Erase?", "Vantrel Bootloader", kBoxYesNo), c.answer);
    std::string shown = Contents(err);
    int prompts = 0;
    // Moving on by one after each hit keeps find from returning the same prompt again.
    for (std::size_t at = 0; (at = shown.find("[y/N]: ", at)) != std::string::npos; ++at) {
        ++prompts;
    }
    EXPECT_EQ(prompts, c.prompts) << shown;
    EXPECT_EQ(shown.back() == '\n', c.endsLine) << shown;
    std::fclose(in);
    std::fclose(err);
}

// An empty line takes the default, No. Words such as "maybe", "ja" and "nein" are not answers and
// bring the prompt back, so "ja", "nein", "n" takes three prompts. End of input counts as No at
// once, since asking again could not get an answer.
INSTANTIATE_TEST_SUITE_P(Answers, TerminalAnswer,
                         ::testing::Values(AnswerCase{"y\n", kAnswerYes, 1, false},
                                           AnswerCase{"No\n", kAnswerNo, 1, false},
                                           AnswerCase{"\n", kAnswerNo, 1, false},
                                           AnswerCase{"maybe\nyes\n", kAnswerYes, 2, false},
                                           AnswerCase{"ja\nnein\nn\n", kAnswerNo, 3, false},
                                           AnswerCase{"", kAnswerNo, 1, true}));

}  // namespace
}  // namespace knqp
