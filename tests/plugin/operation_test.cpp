// Operations on their worker thread, the progress timer and what it restores afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "plugin_fixture.h"

namespace testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A pseudo-terminal that COM1 opens; nobody answers on it.
class SilentLine {
public:
    SilentLine() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        ::setenv("KNBOOT_COM1", ::ptsname(master), 1);
    }
    ~SilentLine() {
        ::setenv("KNBOOT_COM1", "/nonexistent/knboot-test-port", 1);
        ::close(master);
    }

private:
    int master;
};

class Operation : public PluginTest {
protected:
    void SetUp() override {
        WriteFile(SettingsFile(), "0");
        toolbar.Observe(&host.log);
        ASSERT_EQ(Start(), S_OK);
        ASSERT_EQ(plugin->CreateToolbar(&toolbar), S_OK);
        host.log.Clear();
    }
    void TearDown() override {
        host.system.holdMessageBox = false;
        ASSERT_TRUE(WaitForWorker());
        // The host takes its toolbar down before the toolbar goes.
        plugin->DestroyToolbar(&toolbar);
    }
    // Erase, held at its question until the test lets the box answer.
    void StartHeldErase() {
        host.system.holdMessageBox = true;
        ASSERT_EQ(plugin->Erase(), S_OK);
        ASSERT_TRUE(WaitFor([&] { return !host.log.Matching("MessageBox").empty(); }));
    }

    // The box answers from another thread a while later, as a user's would while the host's
    // thread is busy in Shutdown or Initialize.
    std::thread AnswerLater() {
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            host.system.holdMessageBox = false;
        });
    }

    SilentLine line;
    knqp::HostToolbar toolbar;
};

TEST_F(Operation, MessagesAppearAtTheNextTickInOrder) {
    StartHeldErase();
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("SetButtonState(103,1)", "SetButtonState(104,1)",
                            "SetButtonState(105,1)", "QueryProvider", "StartProgress(Erasing)",
                            "MessageBox(Vantrel Bootloader,308)"));
    EXPECT_EQ(plugin->Context().State()->busy, 1);
    EXPECT_EQ(plugin->Context().State()->operationCode, 7);
    ASSERT_EQ(host.system.TimerPeriods().size(), 1u);
    EXPECT_EQ(host.system.TimerPeriods().begin()->second, 250u);
    EXPECT_THAT(host.log.Writes(), IsEmpty());

    // A tick while the worker waits: what it wrote so far, and the timer again.
    host.log.Clear();
    ASSERT_EQ(host.system.FireTimers(), 1);
    EXPECT_THAT(host.log.Writes(), ElementsAre("\nErasing..."));
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("ActivateTab(7)", "WriteText(7,-1,-1,-1,0)", "StepProgress"));
    EXPECT_EQ(host.system.TimerPeriods().size(), 1u);

    host.system.holdMessageBox = false;  // the box answers No
    ASSERT_TRUE(WaitForWorker());
    EXPECT_EQ(plugin->Context().State()->busy, 0);
    EXPECT_EQ(host.log.Writes().size(), 1u);
    host.log.Clear();
    ASSERT_EQ(host.system.FireTimers(), 1);
    EXPECT_THAT(host.log.Writes(), ElementsAre("\nErasing...", "\nOperation Aborted."));
    // Not enabled: the buttons stay greyed; the page is unlocked; no timer any more.
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("ActivateTab(7)", "WriteText(7,-1,-1,-1,0)", "StopProgress",
                            "ClearProgress", "QueryProvider"));
    EXPECT_TRUE(host.system.TimerPeriods().empty());
}

TEST_F(Operation, TheEndingWorkerBringsTheNextTickForward) {
    StartHeldErase();
    ASSERT_EQ(host.system.FireTimers(), 1);  // a tick while held: the next one is a period away
    EXPECT_EQ(host.system.timersHurried, 0);
    host.system.holdMessageBox = false;
    ASSERT_TRUE(WaitFor([&] { return host.system.timersHurried == 1; }));
    host.log.Clear();
    BOOL dispatched = 0;
    ASSERT_EQ(host.system.PumpOne(&dispatched), S_OK);
    EXPECT_EQ(dispatched, 1);
    EXPECT_THAT(host.log.Matching("StopProgress"), ElementsAre("StopProgress"));
    EXPECT_TRUE(host.system.TimerPeriods().empty());
}

TEST_F(Operation, RequestsWhileRunningAreIgnored) {
    StartHeldErase();
    EXPECT_EQ(plugin->Read(), S_OK);
    EXPECT_EQ(plugin->ExecuteCommand(0, 104), S_OK);
    EXPECT_EQ(plugin->ToolbarCommand(0, 105, 0), S_OK);
    EXPECT_EQ(plugin->Context().State()->operationCode, 7);
    EXPECT_EQ(host.log.Matching("StartProgress").size(), 1u);
}

TEST_F(Operation, ButtonsBecomeUsableOnlyWhenTheProgrammerIsEnabledAtTheEnd) {
    // As after an earlier successful enable; a blank check changes nothing on the target.
    plugin->Context().State()->enabled = 1;
    ASSERT_EQ(plugin->BlankCheck(), S_OK);
    EXPECT_THAT(host.log.Matching("StartProgress"), ElementsAre("StartProgress(Blank Checking)"));
    ASSERT_TRUE(WaitForWorker());
    host.log.Clear();
    host.system.FireTimers();
    EXPECT_THAT(host.log.Matching("SetButtonState"),
                ElementsAre("SetButtonState(104,0)", "SetButtonState(103,0)",
                            "SetButtonState(105,0)"));
    EXPECT_THAT(host.log.Writes(), IsEmpty());

    // Disable leaves the programmer disabled: the buttons stay greyed.
    host.log.Clear();
    ASSERT_EQ(plugin->ExecuteCommand(0, 102), S_OK);
    EXPECT_THAT(host.log.Matching("StartProgress"), ElementsAre("StartProgress(Disabling)"));
    ASSERT_TRUE(WaitForWorker());
    host.system.FireTimers();
    EXPECT_EQ(plugin->Context().State()->enabled, 0);
    EXPECT_THAT(ButtonStates(toolbar), ElementsAre(std::pair{103, 1}, std::pair{104, 1},
                                              std::pair{105, 1}));
}

TEST_F(Operation, ShutdownDuringAnOperationReturnsAfterTheWorker) {
    StartHeldErase();
    host.system.messageBoxesAnswered = 0;
    std::thread release = AnswerLater();
    EXPECT_EQ(plugin->Shutdown(), S_OK);
    shutDown = true;
    // Had it returned early, the box would still be up and the worker running.
    EXPECT_EQ(host.system.messageBoxesAnswered, 1);
    EXPECT_EQ(operationRunning, 0);
    EXPECT_EQ(plugin->Context().State(), nullptr);
    release.join();
}

TEST_F(Operation, RepeatInitializeDuringAnOperationWaitsForIt) {
    StartHeldErase();
    host.system.messageBoxesAnswered = 0;
    std::thread release = AnswerLater();
    EXPECT_EQ(plugin->Initialize(0), S_OK);
    EXPECT_EQ(host.system.messageBoxesAnswered, 1);
    EXPECT_EQ(operationRunning, 0);
    EXPECT_EQ(plugin->Context().State()->busy, 0);
    release.join();
}

TEST_F(Operation, RepeatInitializeKeepsThePortAndEnablesAgain) {
    plugin->Context().State()->comPortIndex = 1;
    plugin->Context().State()->enabled = 1;  // as after a successful enable
    host.log.Clear();
    ASSERT_EQ(plugin->Initialize(0), S_OK);
    EXPECT_EQ(plugin->Context().State()->comPortIndex, 1);
    EXPECT_EQ(plugin->Context().State()->operationCode, 0);
    EXPECT_THAT(host.log.Matching("StartProgress"), ElementsAre("StartProgress(Enabling)"));
    ASSERT_TRUE(WaitForWorker());
    host.system.FireTimers();
    // COM2 names nothing here, so the programmer stays disabled.
    EXPECT_EQ(plugin->Context().State()->enabled, 0);
    EXPECT_THAT(host.log.Writes(), ElementsAre("\n\nUnable to open Com Port."));
}

class WithoutPlatformServices : public PluginTest {
protected:
    WithoutPlatformServices() { host.system.offerPlatformServices = false; }
};

TEST_F(WithoutPlatformServices, OperationsRunButNothingTicksAndNoQuestionIsAsked) {
    WriteFile(SettingsFile(), "0");
    ASSERT_EQ(Start(), S_OK);
    SilentLine line;
    ASSERT_EQ(plugin->Erase(), S_OK);
    ASSERT_TRUE(WaitForWorker());
    EXPECT_TRUE(host.system.TimerPeriods().empty());
    EXPECT_THAT(host.log.Matching("MessageBox"), IsEmpty());
    // A question that cannot be asked keeps the bootloader; the messages wait for the next
    // direct write.
    EXPECT_THAT(host.log.Writes(), IsEmpty());
    plugin->Context().OutputLine("next");
    EXPECT_THAT(host.log.Writes(),
                ElementsAre("\nErasing...", "\nOperation Aborted.", "\nnext"));
}

}  // namespace
}  // namespace testhost
