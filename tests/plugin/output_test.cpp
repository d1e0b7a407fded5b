// The output tab: line breaking, direct writes and the queue of a running operation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "plugin/text_wrap.h"
#include "plugin_fixture.h"

namespace testhost {
namespace {

using ::testing::ElementsAre;

// The extra element is a NUL inside the string, so WrapText gets a writable, terminated buffer.
// Returning through c_str() cuts at the first NUL; returning `text` itself would keep the extra
// character and no comparison with an expected text could succeed.
std::string Wrapped(std::string text) {
    text.resize(text.size() + 1);
    WrapText(text.data());
    return text.c_str();
}

struct WrapCase {
    const char* name;
    std::string text;
    std::string expected;
};

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

// Only a blank is ever replaced, so a wrapped text keeps its length. In BlankBefore55IsKept the
// blank at 50 stays because it lies before 55, the b's fill 51 to 60, and the blank at 61 becomes
// the newline.
TEST_P(Wrapping, BreaksAtTheFirstBlankAtOrAfterEachMultipleOf55) {
    EXPECT_EQ(Wrapped(GetParam().text), GetParam().expected);
}

const std::string k55(55, 'a');
// Blanks at 9, 19, ... 129: breaks fall at 59 and 119, counted from the start.
const std::string kTens = [] {
    std::string text;
    for (int i = 0; i < 13; ++i) text += "aaaaaaaaa ";
    return text;
}();
const std::string kTensWrapped = [] {
    std::string text = kTens;
    // The first blank at or after 55 is at 59. For the second break the search starts at 110, so
    // the blank at 109 is just too early and 119 is taken. The text has 130 characters and never
    // reaches 165.
    text[59] = '\n';
    text[119] = '\n';
    return text;
}();

// A newline at index 0, 1 or 2 does not end the wrapping, while one at index 3 does.
// FirstRunMessage shows both: it begins with two newlines, breaks at the blanks at 66 and 110,
// then meets its own newline at 168 before a blank after 165, and the rest stays as written.
INSTANTIATE_TEST_SUITE_P(
    Texts, Wrapping,
    ::testing::Values(
        WrapCase{"FiftyFiveUnchanged", k55 + "", k55},
        WrapCase{"FiftySixWithBlankAt55", k55 + " ", k55 + "\n"},
        WrapCase{"BlankBefore55IsKept", std::string(50, 'a') + " " + std::string(10, 'b') + " c",
                 std::string(50, 'a') + " " + std::string(10, 'b') + "\nc"},
        WrapCase{"CountedFromTheStart", kTens, kTensWrapped},
        WrapCase{"NewlineAtOneStillWraps", "a\n" + std::string(60, 'b') + " c",
                 "a\n" + std::string(60, 'b') + "\nc"},
        WrapCase{"NewlineAtTwoStillWraps", "ab\n" + std::string(60, 'b') + " c",
                 "ab\n" + std::string(60, 'b') + "\nc"},
        WrapCase{"NewlineAtThreeStops", "abc\n" + std::string(60, 'b') + " c",
                 "abc\n" + std::string(60, 'b') + " c"},
        WrapCase{"FirstRunMessage",
                 "\n\nNo previous communications information was found. Communications will be "
                 "set to COM1. Use the Communications tab under Programmer Settings to select a "
                 "different port.\nPlease read 'Vantrel: A FLASH Bootloader for Veyra16 \nand "
                 "Veyra18 Devices' for setup information.",
                 "\n\nNo previous communications information was found. Communications\nwill be "
                 "set to COM1. Use the Communications\ntab under Programmer Settings to select a "
                 "different port.\nPlease read 'Vantrel: A FLASH Bootloader for Veyra16 \nand "
                 "Veyra18 Devices' for setup information."}),
    [](const auto& test) { return std::string(test.param.name); });

using Output = StartedPluginTest;

TEST_F(Output, DirectWritesActivateTheTabFirst) {
    plugin->Context().OutputMessage("\n\nhello");
    plugin->Context().OutputLine("Read Succeeded");
    EXPECT_THAT(host.log.Calls(), ElementsAre("ActivateTab(7)", "WriteText(7,-1,-1,-1,0)",
                                              "ActivateTab(7)", "WriteText(7,-1,-1,-1,0)"));
    EXPECT_THAT(host.log.Writes(), ElementsAre("\n\nhello", "\nRead Succeeded"));
}

TEST_F(Output, QueueKeepsOrderDropsThe501stAndCutsLongEntries) {
    operationRunning = 1;  // as the worker sees it
    plugin->Context().OutputMessage(std::string(700, 'x').c_str());
    for (int i = 1; i < 500; ++i) plugin->Context().OutputLine(std::to_string(i).c_str());
    plugin->Context().OutputLine("lost");
    EXPECT_TRUE(host.log.Writes().empty());

    operationRunning = 0;
    plugin->Context().FlushOutput();
    const auto writes = host.log.Writes();
    ASSERT_EQ(writes.size(), 500u);
    // A queued entry holds at most 499 characters.
    EXPECT_EQ(writes[0], std::string(499, 'x'));
    for (int i = 1; i < 500; ++i) ASSERT_EQ(writes[i], "\n" + std::to_string(i)) << i;
    plugin->Context().FlushOutput();
    EXPECT_EQ(host.log.Writes().size(), 500u);
}

TEST_F(Output, DirectPathWritesLongMessagesWholeAfterTheQueue) {
    operationRunning = 1;
    plugin->Context().OutputLine("queued");
    operationRunning = 0;
    const std::string longText = std::string(998, 'y') + "z";
    plugin->Context().OutputMessage(longText.c_str());
    EXPECT_THAT(host.log.Writes(), ElementsAre("\nqueued", longText));
    // Longer texts are cut at the 1000-byte buffer, lines at 500.
    plugin->Context().OutputMessage((longText + "tail").c_str());
    plugin->Context().OutputLine(std::string(600, 'l').c_str());
    const auto writes = host.log.Writes();
    EXPECT_EQ(writes[2], longText);
    EXPECT_EQ(writes[3], "\n" + std::string(498, 'l'));
}

// A host whose text call dispatches its messages: a tick of the plug-in's timer runs inside it,
// while the worker goes on queueing.
class PumpingHost final : public knqp::HostObserver {
public:
    explicit PumpingHost(BootLoaderIntef* target) : plugin(target) {}
    std::optional<HRESULT> Called(const std::string& call, const std::string& text) override {
        if (call.rfind("WriteText", 0) != 0) return std::nullopt;
        writes.push_back(text);
        if (writes.size() == 1) {
            plugin->Context().OutputLine("late");
            plugin->Context().FlushOutput();
        }
        return std::nullopt;
    }
    std::vector<std::string> writes;

private:
    BootLoaderIntef* plugin;
};

TEST_F(Output, AHostThatPumpsInsideItsTextCallGetsEveryLineOnceInOrder) {
    std::FILE* nowhere = std::tmpfile();
    ASSERT_NE(nowhere, nullptr);
    knqp::Console console(nowhere, nowhere, false);
    knqp::OutputWindow window(console);
    PumpingHost pumping(plugin);
    window.Observe(&pumping);
    plugin->Context().Links().OutputWindow().Share(&window);
    operationRunning = 1;
    for (const char* line : {"a", "b", "c"}) plugin->Context().OutputLine(line);
    plugin->Context().FlushOutput();
    operationRunning = 0;
    plugin->Context().FlushOutput();
    EXPECT_THAT(pumping.writes, ElementsAre("\na", "\nb", "\nc", "\nlate"));
    plugin->Context().Links().OutputWindow().Reset();
    EXPECT_EQ(window.Held(), 0u);
    std::fclose(nowhere);
}

}  // namespace
}  // namespace testhost
