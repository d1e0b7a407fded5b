// The owned worker thread: joining it waits for its end while the host's events keep being
// served, so a worker that needs the host's thread to finish cannot hold the join forever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hostapi/platform_services.h"
#include "platform/thread.h"
#include "platform/ui.h"

namespace {

// A host whose only event is the one a worker asked for.
class EventHost final : public IKnPlatformServices {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetTimer(std::uint32_t, IKnTimerCallback*, std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE KillTimer(std::uint32_t) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PumpOne(BOOL* dispatched) override {
        pumpedOn = std::this_thread::get_id();
        *dispatched = requested.exchange(false) ? 1 : 0;
        if (*dispatched) served = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MessageBox(const OLECHAR*, const OLECHAR*, std::uint32_t,
                                         std::int32_t* answer) override {
        *answer = kAnswerCannotShow;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePage(IKnSettingsPage*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HurryTimers(IKnTimerCallback*) override { return S_OK; }

    std::atomic<bool> requested{false};
    std::atomic<bool> served{false};
    std::thread::id pumpedOn;
};

EventHost eventHost;

struct Services {
    Services() { platform::SetPlatformServices(&eventHost); }
    ~Services() { platform::SetPlatformServices(nullptr); }
};

TEST(Thread, JoinServesTheHostsEventsUntilTheWorkerHasEnded) {
    const Services services;
    std::atomic<bool> ended{false};
    platform::Thread worker;
    ASSERT_TRUE(worker.Start(
        [](void* raw) {
            // Ends only once the host's thread has served its event.
            eventHost.requested = true;
            while (!eventHost.served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *static_cast<std::atomic<bool>*>(raw) = true;
        },
        &ended));
    ASSERT_TRUE(worker.Joinable());
    worker.Join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(worker.Joinable());
    EXPECT_EQ(eventHost.pumpedOn, std::this_thread::get_id());
    worker.Join();  // nothing left to wait for
}

// Two workers never run at once: the state they share is not theirs to split.
TEST(Thread, StartingAgainFirstWaitsForTheRunningOne) {
    struct Counts {
        std::atomic<int> running{0};
        std::atomic<int> overlapped{0};
        std::atomic<int> ran{0};
    } counts;
    auto body = [](void* raw) {
        auto* c = static_cast<Counts*>(raw);
        if (++c->running > 1) ++c->overlapped;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --c->running;
        ++c->ran;
    };
    platform::Thread worker;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(worker.Start(body, &counts));
    worker.Join();
    EXPECT_EQ(counts.ran, 3);
    EXPECT_EQ(counts.overlapped, 0);
}

}  // namespace
