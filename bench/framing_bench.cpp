// Cost of the packet format per byte: encoding a packet and writing it, receiving and decoding
// one, through the engine's byte services over an in-memory line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "tests/support/line_codec.h"
#include "tests/support/recording_host.h"
#include "transport/transport.h"

namespace {

using testing_support::Bytes;

// Swallows what is written; hands out one prepared line again and again, at most `chunk` bytes
// a call (1 behaves as a line read byte by byte).
class LoopLine : public Transport {
  public:
    int Open(int) override { return 3; }
    int Close() override { return 0; }
    int WriteByte(int) override { return 1; }
    int ReadByte(std::uint8_t* destination) override { return ReadAvailable(destination, 1); }
    int WriteBlock(const std::uint8_t* bytes, int count) override {
        benchmark::DoNotOptimize(bytes);
        written += static_cast<std::size_t>(count);
        return count;
    }
    int ReadAvailable(std::uint8_t* destination, int capacity) override {
        const std::size_t n =
            std::min({static_cast<std::size_t>(capacity), chunk, input.size() - next});
        std::copy_n(input.begin() + static_cast<long>(next), n, destination);
        next = (next + n) % input.size();
        return static_cast<int>(n);
    }

    Bytes input;
    std::size_t next = 0;
    std::size_t chunk = 4096;
    std::size_t written = 0;
};

struct Rig {
    Rig() : state(nullptr) {
        state.deviceInfo->familyCode = 176;
        family = CreateDeviceFamily(state);
        programmer = std::make_unique<BootloaderProgrammer>(line, *family, state, host);
    }
    ProgrammerState state;
    LoopLine line;
    testing_support::RecordingHost host;
    std::unique_ptr<DeviceFamily> family;
    std::unique_ptr<BootloaderProgrammer> programmer;
};

// Random data, or every byte a control value (each one escaped).
Bytes Data(std::size_t count, bool controls) {
    std::mt19937 random(7);
    Bytes data(count);
    for (auto& b : data) b = controls ? 0x05 : static_cast<std::uint8_t>(random());
    return data;
}

void SendPacket(benchmark::State& run) {
    Rig rig;
    const Bytes data = Data(static_cast<std::size_t>(run.range(0)), run.range(1) != 0);
    std::copy(data.begin(), data.end(), rig.programmer->packetBuffer);
    for (auto _ : run) {
        benchmark::DoNotOptimize(
            rig.programmer->SendPacket(static_cast<std::uint32_t>(data.size())));
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(rig.line.written));
    run.counters["ns/line byte"] =
        benchmark::Counter(static_cast<double>(rig.line.written),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 13: a program block; 64: the whole packet buffer.
BENCHMARK(SendPacket)->ArgNames({"data", "escaped"})->Args({13, 0})->Args({64, 0})->Args({64, 1});

void ReceivePacket(benchmark::State& run) {
    Rig rig;
    // A read answer: the command's five header bytes and 128 data bytes.
    rig.line.input = testing_support::Frame(Data(133, run.range(0) != 0));
    rig.line.chunk = static_cast<std::size_t>(run.range(1));
    std::size_t bytes = 0;
    for (auto _ : run) {
        benchmark::DoNotOptimize(rig.programmer->ReceivePacket(134));
        bytes += rig.line.input.size();
    }
    if (rig.programmer->errorCode != 0) run.SkipWithError("the line failed");
    run.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    run.counters["ns/line byte"] = benchmark::Counter(
        static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// chunk 1: every byte its own call of the transport; 4096: whatever is waiting in one call.
BENCHMARK(ReceivePacket)
    ->ArgNames({"escaped", "chunk"})
    ->Args({0, 1})
    ->Args({0, 4096})
    ->Args({1, 4096});

}  // namespace

BENCHMARK_MAIN();
