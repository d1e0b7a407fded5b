// knqp's event loop: the plug-in's timers, and a worker bringing them forward from its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/posix/event_loop.h"

namespace knqp {
namespace {

using namespace std::chrono_literals;

struct Ticks final : IKnTimerCallback {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE Tick(std::uint32_t id) override {
        fired.push_back(id);
        return S_OK;
    }
    std::atomic<ULONG> references{0};
    std::vector<std::uint32_t> fired;
};

TEST(EventLoop, RunsTimersInDueOrderAndHoldsThemUntilTheyRun) {
    Ticks ticks;  // outlives the loop, which releases what it still holds
    EventLoop loop;
    const std::uint32_t late = loop.SetTimer(60, &ticks);
    const std::uint32_t early = loop.SetTimer(10, &ticks);
    const std::uint32_t killed = loop.SetTimer(20, &ticks);
    EXPECT_EQ(ticks.references, 3u);
    EXPECT_TRUE(loop.KillTimer(killed));
    EXPECT_FALSE(loop.KillTimer(killed));
    EXPECT_TRUE(loop.RunUntil([&] { return ticks.fired.size() == 2; }));
    EXPECT_EQ(ticks.fired, (std::vector<std::uint32_t>{early, late}));
    EXPECT_EQ(ticks.references, 0u);
    // Nothing left that could make it true.
    EXPECT_FALSE(loop.RunUntil([] { return false; }));
}

TEST(EventLoop, AHurriedTimerRunsAtOnceAndOthersKeepTheirTime) {
    Ticks hurried;
    Ticks other;
    EventLoop loop;
    const std::uint32_t id = loop.SetTimer(30000, &hurried);
    loop.SetTimer(30000, &other);
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);
        loop.Hurry(&hurried);
    });
    // The loop is already waiting for the far timer when the worker hurries it.
    EXPECT_TRUE(loop.RunUntil([&] { return !hurried.fired.empty(); }));
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(hurried.fired, (std::vector<std::uint32_t>{id}));
    EXPECT_TRUE(other.fired.empty());
    EXPECT_EQ(loop.Pending(), 1u);
}

}  // namespace
}  // namespace knqp
