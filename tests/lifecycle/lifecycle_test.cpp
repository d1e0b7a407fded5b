// Shutdown and a repeat Initialize while an operation runs and while the erase question is open,
// and requests that arrive during an operation: through the built module's interfaces only,
// against knqp-sim boards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fstream>
#include <sstream>

#include "resources/page_ids.h"
#include "tests/lifecycle/plugin_session.h"
#include "tests/lifecycle/process_counts.h"
#include "tests/lifecycle/sim_process.h"

namespace soak {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kVersion = "Vantrel Quick Programmer Version 1.0.A";
constexpr int kErasePackets = 513;  // 0x0000-0x7FFF in 512 rows of 64, and the ID locations

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Once the plug-in is shut down and released, no thread or descriptor of it may remain and
// every reference to the host's objects is given back. A host may unload the module as soon as
// Shutdown has returned, so the worker must have been joined by then.
void ExpectNothingLeft(PluginSession& session, const ProcessCounts& before, ULONG lastRelease) {
    EXPECT_EQ(lastRelease, 0u);
    const ProcessCounts after = ProcessCounts::Joined(before);
    EXPECT_EQ(after.threads, before.threads) << after.Describe();
    EXPECT_EQ(after.descriptors, before.descriptors) << after.Describe();
    EXPECT_EQ(session.host.References(), 0u);
    EXPECT_EQ(session.host.outputWindow.Held(), 0u);
    EXPECT_EQ(session.host.statusBar.Held(), 0u);
    EXPECT_EQ(session.host.Image(kProgramMemory)->Held(), 0u);
    EXPECT_EQ(session.toolbar.Held(), 0u);
    EXPECT_EQ(session.module.Export<testhost::CanUnloadNow>("DllCanUnloadNow")(), S_OK);
}

// A new object of the same module works: nothing the first left behind is in the way.
void ExpectUsableAgain(PluginSession& session) {
    std::string why, text;
    ASSERT_TRUE(session.Start(&why)) << why;
    ASSERT_TRUE(session.Run([](IKorvanProgrammer* p) { return p->Enable(); }, &text));
    EXPECT_TRUE(Says(text, kVersion)) << text;
}

// Runs the host's side until the worker has put the erase question.
bool WaitForQuestion(PluginSession& session) {
    return session.host.system.RunUntil([&] { return !session.host.log.Matching("MessageBox").empty(); },
                                 milliseconds(10000));
}

// Answers the held question from another thread after `delay`, as a user would while the
// host's thread is busy in Shutdown or Initialize.
std::thread AnswerLater(PluginSession& session, milliseconds delay) {
    return std::thread([&session, delay] {
        std::this_thread::sleep_for(delay);
        session.host.system.holdMessageBox = false;
    });
}

TEST(Lifecycle, ShutdownDuringAnOperationReturnsOnlyOnceItHasEnded) {
    SimProcess board({"--fault", "late:1:1500"});
    const ProcessCounts before = ProcessCounts::Now();
    PluginSession session(board.Port());
    std::string why;
    ASSERT_TRUE(session.Start(&why)) << why;
    ASSERT_EQ(session.programmer->Enable(), S_OK);
    const auto start = Clock::now();
    const ULONG last = session.End();
    // The answer comes 1.5 s after the request; Shutdown waited for it.
    EXPECT_GE(SecondsSince(start), 1.2);
    EXPECT_LT(SecondsSince(start), 10.0);
    EXPECT_EQ(board.PacketsReceived(), 1);
    ExpectNothingLeft(session, before, last);
    ExpectUsableAgain(session);
}

TEST(Lifecycle, RepeatInitializeDuringAnOperationWaitsAndEnablesAgain) {
    SimProcess board({"--fault", "late:2:1500"});  // the read's first answer is late
    const ProcessCounts before = ProcessCounts::Now();
    PluginSession session(board.Port());
    std::string why, text;
    ASSERT_TRUE(session.Start(&why)) << why;
    ASSERT_TRUE(session.Run([](IKorvanProgrammer* p) { return p->Enable(); }, &text));
    ASSERT_TRUE(Says(text, kVersion)) << text;

    session.host.log.Clear();
    session.host.log.ClearWrites();
    ASSERT_EQ(session.programmer->Read(), S_OK);
    const auto start = Clock::now();
    ASSERT_EQ(session.plugin->Initialize(0), S_OK);
    EXPECT_GE(SecondsSince(start), 1.2);
    // The programmer was enabled: the new device's state is enabled again by an operation of
    // its own, which runs only now, after the read.
    ASSERT_TRUE(session.Finish(&text));
    EXPECT_TRUE(Says(text, "Read Succeeded")) << text;
    // Both must be there for their order to mean anything: a missing one is found at npos.
    ASSERT_TRUE(Says(text, kVersion)) << text;
    EXPECT_GT(text.find(kVersion), text.find("Read Succeeded")) << text;
    EXPECT_EQ(session.host.log.Matching("StartProgress"),
              (std::vector<std::string>{"StartProgress(Reading)", "StartProgress(Enabling)"}));

    // The rebuilt state serves the next operation.
    ASSERT_TRUE(session.Run([](IKorvanProgrammer* p) { return p->Read(); }, &text));
    EXPECT_TRUE(Says(text, "Read Succeeded")) << text;
    ExpectNothingLeft(session, before, session.End());
}

struct QuestionCase {
    const char* name;
    std::int32_t answer;
    int packets;  // the board receives the erase commands only after Yes
};

class WhileTheEraseQuestionIsOpen : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(WhileTheEraseQuestionIsOpen, ShutdownWaitsForTheAnswerAndTheErase) {
    SimProcess board;
    const ProcessCounts before = ProcessCounts::Now();
    PluginSession session(board.Port());
    std::string why;
    ASSERT_TRUE(session.Start(&why)) << why;
    session.host.system.messageBoxAnswer = GetParam().answer;
    session.host.system.holdMessageBox = true;
    ASSERT_EQ(session.programmer->Erase(), S_OK);  // from address 0: the question comes
    ASSERT_TRUE(WaitForQuestion(session));
    std::thread user = AnswerLater(session, milliseconds(300));
    const ULONG last = session.End();
    const int answered = session.host.system.messageBoxesAnswered;
    user.join();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(board.PacketsReceived(), GetParam().packets);
    ExpectNothingLeft(session, before, last);
    ExpectUsableAgain(session);
}

TEST_P(WhileTheEraseQuestionIsOpen, RepeatInitializeWaitsAndEnablesAgain) {
    SimProcess board;
    const ProcessCounts before = ProcessCounts::Now();
    PluginSession session(board.Port());
    std::string why, text;
    ASSERT_TRUE(session.Start(&why)) << why;
    ASSERT_TRUE(session.Run([](IKorvanProgrammer* p) { return p->Enable(); }, &text));
    session.host.system.messageBoxAnswer = GetParam().answer;
    session.host.system.holdMessageBox = true;
    session.host.log.Clear();
    session.host.log.ClearWrites();
    ASSERT_EQ(session.programmer->Erase(), S_OK);
    ASSERT_TRUE(WaitForQuestion(session));
    std::thread user = AnswerLater(session, milliseconds(300));
    ASSERT_EQ(session.plugin->Initialize(0), S_OK);
    const int answered = session.host.system.messageBoxesAnswered;
    user.join();
    EXPECT_EQ(answered, 1);
    ASSERT_TRUE(session.Finish(&text));
    EXPECT_TRUE(
        Says(text, GetParam().answer == kAnswerYes ? "Erasing complete." : "Operation Aborted."))
        << text;
    EXPECT_TRUE(Says(text, kVersion)) << text;
    EXPECT_EQ(board.PacketsReceived(), 1 + GetParam().packets + 1);
    ExpectNothingLeft(session, before, session.End());
}

INSTANTIATE_TEST_SUITE_P(Answers, WhileTheEraseQuestionIsOpen,
                         ::testing::Values(QuestionCase{"No", kAnswerNo, 0},
                                           QuestionCase{"Yes", kAnswerYes, kErasePackets}),
                         [](const auto& answer) { return std::string(answer.param.name); });

// A host may unload the module the moment Shutdown has returned: no code of it may run after.
// Each round loads a fresh copy, so an unmapped module is really gone.
TEST(Lifecycle, UnloadingRightAfterShutdownDuringOperationsIsSafe) {
    SimProcess board({"--fault", "late:1:40"});
    const ProcessCounts before = ProcessCounts::Now();
    for (int round = 0; round < 300; ++round) {
        PluginSession session(board.Port());
        std::string why;
        ASSERT_TRUE(session.Start(&why)) << why;
        ASSERT_EQ(session.programmer->Enable(), S_OK);
        ASSERT_EQ(session.End(), 0u) << round;
        // The session's end unloads the module at once.
    }
    const ProcessCounts after = ProcessCounts::Joined(before);
    EXPECT_EQ(after.threads, before.threads) << after.Describe();
    EXPECT_EQ(after.descriptors, before.descriptors) << after.Describe();
}

// A careless host lets go of the object during an operation without Shutdown. The object must
// live until its worker is done, then give back everything, and only then let the module go.
TEST(Lifecycle, ReleasingWithoutShutdownDuringAnOperationGivesEverythingBack) {
    SimProcess board({"--fault", "late:1:300"});
    const ProcessCounts before = ProcessCounts::Now();
    PluginSession session(board.Port());
    std::string why;
    ASSERT_TRUE(session.Start(&why)) << why;
    ASSERT_EQ(session.programmer->Enable(), S_OK);
    session.toolbarProvider->DestroyToolbar(&session.toolbar);
    // The host drops what it holds of the object, as it does with a plug-in it lets go of.
    auto* sink = testhost::Query<IKorvanMemorySink>(session.plugin, IID_IKorvanMemorySink);
    ASSERT_NE(sink, nullptr);
    for (std::uint32_t kind : {kProgramMemory, kEepromMemory, kConfigMemory, kIdMemory,
                               kTestMemory}) {
        if (knqp::MemoryImage* image = session.host.Image(kind)) image->Unadvise(sink, 0);
    }
    sink->Release();
    session.host.menu.Unregister(session.menu);
    session.host.toolbar.Unregister(session.toolbarProvider);
    for (IUnknown* reference : std::initializer_list<IUnknown*>{
             session.toolbarProvider, session.menu, session.programmer}) {
        reference->Release();
    }
    // The running worker keeps the object.
    EXPECT_EQ(session.plugin->Release(), 1u);
    session.ended = true;
    auto canUnload = session.module.Export<testhost::CanUnloadNow>("DllCanUnloadNow");
    ASSERT_TRUE(session.host.system.RunUntil([&] { return canUnload() == S_OK; }, milliseconds(10000)));
    EXPECT_EQ(board.PacketsReceived(), 1);
    const ProcessCounts after = ProcessCounts::Joined(before);
    EXPECT_EQ(after.threads, before.threads) << after.Describe();
    EXPECT_EQ(after.descriptors, before.descriptors) << after.Describe();
    EXPECT_EQ(session.host.References(), 0u);
    EXPECT_EQ(session.host.outputWindow.Held(), 0u);
    EXPECT_EQ(session.host.statusBar.Held(), 0u);
    EXPECT_EQ(session.host.Image(kProgramMemory)->Held(), 0u);
    EXPECT_EQ(session.toolbar.Held(), 0u);
}

std::string FileText(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The user selects another device while the settings sheet stays open: the pages then act on
// the new device's state, never on the one the repeat Initialize replaced.
TEST(Lifecycle, PagesLeftOpenAcrossADeviceChangeActOnTheNewDevice) {
    SimProcess board;
    PluginSession session(board.Port());
    std::string why, text;
    ASSERT_TRUE(session.Start(&why)) << why;
    IKnSettingsPage* communications = session.OpenPage(IDD_COMMUNICATIONS);
    ASSERT_NE(communications, nullptr);
    IKnSettingsPage* ranges = nullptr;
    for (IKnSettingsPage* page : session.host.system.Pages()) {
        std::int32_t id = 0;
        if (SUCCEEDED(page->GetTemplateId(&id)) && id == IDD_MEMORY_RANGES) ranges = page;
    }
    ASSERT_NE(ranges, nullptr);
    ASSERT_EQ(ranges->Realise(), S_OK);

    ASSERT_EQ(session.plugin->Initialize(0), S_OK);
    std::int32_t result = 0;
    ASSERT_EQ(ranges->SetText(IDC_RANGE_START, u"800"), S_OK);
    ASSERT_EQ(ranges->Apply(&result), S_OK);
    ASSERT_EQ(communications->Click(IDC_COM2), S_OK);
    ASSERT_EQ(communications->Apply(&result), S_OK);
    EXPECT_EQ(FileText(session.module.directory + "/KNBootLdrport.txt"), "1");
    session.host.system.DestroyPages();

    ::setenv("KNBOOT_COM2", board.Port().c_str(), 1);
    ASSERT_TRUE(session.Run([](IKorvanProgrammer* p) { return p->Read(); }, &text));
    ::unsetenv("KNBOOT_COM2");
    EXPECT_TRUE(Says(text, "Program Memory (0x800 - ")) << text;
    EXPECT_TRUE(Says(text, "Read Succeeded")) << text;
}

// Every way a host can ask for an operation, made while one runs.
void RequestEverything(PluginSession& session) {
    IKorvanProgrammer* p = session.programmer;
    for (HRESULT result :
         {p->Enable(), p->Program(), p->Verify(), p->Read(), p->BlankCheck(), p->Erase()}) {
        EXPECT_EQ(result, S_OK);
    }
    for (std::int32_t command : {101, 102, 103, 104, 105}) {
        EXPECT_EQ(session.menu->ExecuteCommand(0, command), S_OK) << command;
    }
}

TEST(Lifecycle, RequestsDuringAnOperationAreIgnored) {
    SimProcess board({"--fault", "late:1:1000"});
    PluginSession session(board.Port());
    std::string why, text;
    ASSERT_TRUE(session.Start(&why)) << why;
    session.host.log.Clear();
    ASSERT_EQ(session.programmer->Enable(), S_OK);
    RequestEverything(session);
    ASSERT_TRUE(session.Finish(&text));
    // One operation, one packet; a Disable in between would have closed its port.
    EXPECT_EQ(session.host.log.Matching("StartProgress"),
              (std::vector<std::string>{"StartProgress(Enabling)"}));
    EXPECT_EQ(board.PacketsReceived(), 1);
    EXPECT_TRUE(Says(text, kVersion)) << text;
    for (const char* other : {"Reading", "Programming", "Erasing", "No programmer"}) {
        EXPECT_FALSE(Says(text, other)) << text;
    }
    EXPECT_TRUE(session.host.log.Matching("MessageBox").empty());

    // Afterwards a request is served again.
    ASSERT_TRUE(session.Run([](IKorvanProgrammer* p) { return p->Read(); }, &text));
    EXPECT_TRUE(Says(text, "Read Succeeded")) << text;
}

TEST(Lifecycle, RequestsWhileTheEraseQuestionIsOpenAreIgnored) {
    SimProcess board;
    PluginSession session(board.Port());
    std::string why, text;
    ASSERT_TRUE(session.Start(&why)) << why;
    ASSERT_TRUE(session.Run([](IKorvanProgrammer* p) { return p->Enable(); }, &text));
    session.host.system.messageBoxAnswer = kAnswerNo;
    session.host.system.holdMessageBox = true;
    session.host.log.Clear();
    session.host.log.ClearWrites();
    ASSERT_EQ(session.programmer->Erase(), S_OK);
    ASSERT_TRUE(WaitForQuestion(session));
    RequestEverything(session);
    session.host.system.holdMessageBox = false;
    ASSERT_TRUE(session.Finish(&text));
    EXPECT_EQ(session.host.log.Matching("StartProgress"),
              (std::vector<std::string>{"StartProgress(Erasing)"}));
    EXPECT_EQ(session.host.log.Matching("MessageBox").size(), 1u);
    EXPECT_EQ(board.PacketsReceived(), 1);  // the enable's only
    EXPECT_TRUE(Says(text, "Operation Aborted.")) << text;
}

}  // namespace
}  // namespace soak
