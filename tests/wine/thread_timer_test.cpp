// The plug-in's thread timer, message pump and message box over the real Win32 calls: a timer
// without a window fires on the thread that started it, and only while that thread pumps.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "platform/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<DWORD> tickThreads;
std::vector<Clock::time_point> tickTimes;
std::uint32_t rearmingTimer = 0;

void RecordTick() {
    tickThreads.push_back(GetCurrentThreadId());
    tickTimes.push_back(Clock::now());
}

// As the progress tick does: stop the timer that fired, then start the next one.
void RearmingTick() {
    platform::StopTimer(rearmingTimer);
    RecordTick();
    rearmingTimer = tickTimes.size() < 3 ? platform::StartTimer(50, RearmingTick) : 0;
}

void PumpFor(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        if (!platform::PumpOneMessage()) Sleep(5);
    }
}

// Pumps until `done` holds, at most `limit`: the ticks come through the Wine server, which runs
// in its own time.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end) return false;
        if (!platform::PumpOneMessage()) Sleep(5);
    }
    return true;
}

class ThreadTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        tickThreads.clear();
        tickTimes.clear();
        // Nothing left over from an earlier test.
        while (platform::PumpOneMessage()) {
        }
    }
};

TEST_F(ThreadTimer, FiresOnItsThreadOnlyWhileThatThreadPumps) {
    const auto started = Clock::now();
    std::uint32_t id = platform::StartTimer(50, RecordTick);
    ASSERT_NE(id, 0u);
    Sleep(200);
    EXPECT_TRUE(tickThreads.empty()) << "fired without a pump";
    PumpUntil([] { return !tickThreads.empty(); }, std::chrono::seconds(10));
    platform::StopTimer(id);
    ASSERT_FALSE(tickThreads.empty());
    EXPECT_EQ(tickThreads.front(), GetCurrentThreadId());
    EXPECT_GE(tickTimes.front() - started, std::chrono::milliseconds(50));
}

TEST_F(ThreadTimer, ATickThatRearmsRunsOneTickAtATime) {
    const auto started = Clock::now();
    rearmingTimer = platform::StartTimer(50, RearmingTick);
    ASSERT_NE(rearmingTimer, 0u);
    PumpUntil([] { return tickTimes.size() >= 3; }, std::chrono::seconds(10));
    PumpFor(std::chrono::milliseconds(200));  // time for a fourth, which must not come
    ASSERT_EQ(tickTimes.size(), 3u);
    EXPECT_GE(tickTimes[0] - started, std::chrono::milliseconds(50));
    EXPECT_GE(tickTimes[1] - tickTimes[0], std::chrono::milliseconds(40));
    EXPECT_GE(tickTimes[2] - tickTimes[1], std::chrono::milliseconds(40));
    EXPECT_EQ(rearmingTimer, 0u);
}

TEST_F(ThreadTimer, AStoppedTimerNeverFires) {
    std::uint32_t id = platform::StartTimer(30, RecordTick);
    ASSERT_NE(id, 0u);
    platform::StopTimer(id);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(tickTimes.empty());
}

// The ending worker brings the host's next tick forward: it must not wait out the period.
TEST_F(ThreadTimer, AWorkerHurriesTheTickToTheTimersThread) {
    std::uint32_t id = platform::StartTimer(60000, RecordTick);
    ASSERT_NE(id, 0u);
    std::thread worker([] { platform::HurryTimers(); });
    worker.join();
    PumpFor(std::chrono::milliseconds(2000));
    platform::StopTimer(id);
    ASSERT_EQ(tickThreads.size(), 1u);
    EXPECT_EQ(tickThreads.front(), GetCurrentThreadId());
}

TEST_F(ThreadTimer, AHurriedTimerStoppedBeforeItsTickNeverFires) {
    std::uint32_t id = platform::StartTimer(60000, RecordTick);
    ASSERT_NE(id, 0u);
    std::thread worker([] { platform::HurryTimers(); });
    worker.join();
    platform::StopTimer(id);
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(tickTimes.empty());
}

std::uint64_t ThreadCpu100ns() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto value = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

// Shutdown waits for the worker this way: the host's timers keep firing meanwhile, and the
// waiting thread sleeps rather than spins.
TEST_F(ThreadTimer, JoiningAWorkerDispatchesTheWaitersMessagesWithoutSpinning) {
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([](void*) { Sleep(600); }, nullptr));
    std::uint32_t id = platform::StartTimer(50, RecordTick);
    ASSERT_NE(id, 0u);
    const std::uint64_t cpuBefore = ThreadCpu100ns();
    const auto started = Clock::now();
    worker.Join();
    const auto waited = Clock::now() - started;
    const std::uint64_t cpu = ThreadCpu100ns() - cpuBefore;
    platform::StopTimer(id);
    EXPECT_FALSE(worker.Joinable());
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_FALSE(tickThreads.empty()) << "no message dispatched during the wait";
    // A spinning wait would burn about the whole 600 ms; a sleeping one a few.
    EXPECT_LT(cpu, 3000000u) << cpu / 10000 << " ms of CPU";
}

TEST(MessagePump, DispatchesOneMessageOfTheCallingThreadAtATime) {
    while (platform::PumpOneMessage()) {
    }
    EXPECT_FALSE(platform::PumpOneMessage());
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
    EXPECT_TRUE(platform::PumpOneMessage());
    EXPECT_TRUE(platform::PumpOneMessage());
    EXPECT_FALSE(platform::PumpOneMessage());

    // A worker thread has no messages of its own: its waits only yield.
    bool workerPumped = true;
    std::thread worker([&] { workerPumped = platform::PumpOneMessage(); });
    worker.join();
    EXPECT_FALSE(workerPumped);
}

bool HaveDesktop() {
    HWND window =
        CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!window) return false;
    DestroyWindow(window);
    return true;
}

TEST(MessageBox, WithoutADesktopTheQuestionReturnsAtOnceWithoutConsent) {
    if (HaveDesktop()) GTEST_SKIP() << "a desktop is present: the box would wait for a user";
    int answer = IDYES;
    // From a worker thread, as the erase question comes.
    std::thread worker([&] {
        answer = platform::ShowMessageBox("Continue?", "Vantrel Bootloader",
                                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    });
    worker.join();
    EXPECT_NE(answer, IDYES);
}

}  // namespace
