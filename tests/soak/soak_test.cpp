// One host process keeps the plug-in loaded and runs enable, program and read cycles on
// KV176-32K with a 2 KiB range against knqp-sim for a fixed time: KN_SOAK_SECONDS from the
// environment, else the build's default. Every cycle checks its texts and reads back what it
// programmed; at the end the open descriptors, threads and heap in use must be where they were
// after the first cycles.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/lifecycle/plugin_session.h"
#include "tests/lifecycle/process_counts.h"
#include "tests/lifecycle/sim_process.h"

namespace soak {
namespace {

constexpr std::uint32_t kRangeStart = 0x200;
constexpr std::uint32_t kRangeEnd = 0x9FF;  // 2 KiB
constexpr int kWarmUpCycles = 3;
// Heap in use may move by what the allocator and the substitute host's containers round to;
// a leak of one message text per operation would pass it within the first minute.
constexpr std::size_t kHeapTolerance = 64 * 1024;
constexpr std::size_t kResidentTolerance = 4 * 1024 * 1024;

double SoakSeconds() {
    const char* given = std::getenv("KN_SOAK_SECONDS");
    return given != nullptr ? std::atof(given) : KN_SOAK_DEFAULT_SECONDS;
}

std::uint8_t Pattern(int cycle, std::uint32_t address) {
    return static_cast<std::uint8_t>(address * 7 + static_cast<std::uint32_t>(cycle) * 13);
}

// One cycle; empty when it went as it must, else what went wrong.
std::string Cycle(PluginSession& session, int cycle) {
    std::string text;
    if (!session.Run([](IKorvanProgrammer* p) { return p->Enable(); }, &text) ||
        !Says(text, "Vantrel Quick Programmer Version 1.0.A")) {
        return "enable: " + text;
    }
    for (std::uint32_t a = kRangeStart; a <= kRangeEnd; ++a) {
        const std::uint8_t value = Pattern(cycle, a);
        std::uint32_t done = 0;
        session.host.Image(kProgramMemory)->WriteMemory(a, 1, &value, &done);
    }
    if (!session.Run([](IKorvanProgrammer* p) { return p->Program(); }, &text) ||
        !Says(text, "Programming Succeeded")) {
        return "program: " + text;
    }
    // Forget the image, so that only the read can put the pattern back.
    for (std::uint32_t a = kRangeStart; a <= kRangeEnd; ++a) {
        const std::uint8_t value = static_cast<std::uint8_t>(~Pattern(cycle, a));
        std::uint32_t done = 0;
        session.host.Image(kProgramMemory)->WriteMemory(a, 1, &value, &done);
    }
    if (!session.Run([](IKorvanProgrammer* p) { return p->Read(); }, &text) ||
        !Says(text, "Read Succeeded")) {
        return "read: " + text;
    }
    for (std::uint32_t a = kRangeStart; a <= kRangeEnd; ++a) {
        if (session.host.Image(kProgramMemory)->Get(a) != Pattern(cycle, a)) {
            char where[64];
            std::snprintf(where, sizeof where, "read back differs at 0x%X", a);
            return where;
        }
    }
    return {};
}

TEST(Soak, EnableProgramReadCyclesLeaveNothingBehind) {
    const double seconds = SoakSeconds();
    SimProcess board;
    const ProcessCounts start = ProcessCounts::Now();
    PluginSession session(board.Port());
    std::string why;
    ASSERT_TRUE(session.Start(&why)) << why;
    ASSERT_TRUE(session.SetRange(kRangeStart, kRangeEnd, &why)) << why;

    int cycles = 0;
    for (; cycles < kWarmUpCycles; ++cycles) {
        const std::string wrong = Cycle(session, cycles);
        ASSERT_EQ(wrong, "") << "cycle " << cycles;
    }
    const ProcessCounts baseline = SettledCounts(start.threads);
    ProcessCounts peak = baseline;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end) {
        const std::string wrong = Cycle(session, cycles);
        ASSERT_EQ(wrong, "") << "cycle " << cycles;
        ++cycles;
        const ProcessCounts now = SettledCounts(start.threads);
        ASSERT_EQ(now.threads, start.threads) << "cycle " << cycles << ": " << now.Describe();
        ASSERT_EQ(now.descriptors, baseline.descriptors)
            << "cycle " << cycles << ": " << now.Describe();
        peak.heapBytes = std::max(peak.heapBytes, now.heapBytes);
        peak.residentBytes = std::max(peak.residentBytes, now.residentBytes);
    }
    const ProcessCounts last = SettledCounts(start.threads);
    std::printf("soak: %d cycles (enable, program, read) in %.0f s\n", cycles, seconds);
    std::printf(
        "soak: after warm-up %s\nsoak: at the end    %s\nsoak: peak heap %zu bytes, "
        "peak resident %zu KiB\n",
        baseline.Describe().c_str(), last.Describe().c_str(), peak.heapBytes,
        peak.residentBytes / 1024);
    EXPECT_LE(last.heapBytes, baseline.heapBytes + kHeapTolerance);
    EXPECT_LE(peak.heapBytes, baseline.heapBytes + kHeapTolerance);
    // Freed memory waits in a sanitizer's quarantine, so the resident size grows there anyway.
    if (!UnderSanitizer()) {
        EXPECT_LE(last.residentBytes, baseline.residentBytes + kResidentTolerance);
    }
    EXPECT_EQ(session.End(), 0u);
    const ProcessCounts after = ProcessCounts::Joined(start);
    EXPECT_EQ(after.threads, start.threads) << after.Describe();
    EXPECT_EQ(after.descriptors, start.descriptors) << after.Describe();
}

}  // namespace
}  // namespace soak
