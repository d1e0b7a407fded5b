// An engine host that records what the engine tells it and keeps the memory images as sparse
// byte maps. Safe to drive from a worker thread; read the fields once the operation has ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/programmer_state.h"
#include "engine/engine_host.h"

namespace testing_support {

struct Output {
    bool line;  // OutputLine; otherwise OutputMessage
    std::string text;
    bool operator==(const Output& other) const { return line == other.line && text == other.text; }
};

inline void PrintTo(const Output& output, std::ostream* os) {
    *os << (output.line ? "Line(\"" : "Message(\"") << output.text << "\")";
}

// What OutputMessage receives for a ShowMessage of `text`.
inline Output Message(const std::string& text) {
    return Output{false, "\n\n" + text};
}
inline Output Line(const std::string& text) {
    return Output{true, text};
}

struct ImageCall {
    std::uint32_t kind;
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

class RecordingHost : public EngineHost {
  public:
    using Image = std::map<std::uint32_t, std::uint8_t>;

    void OutputMessage(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        output.push_back(Output{false, text});
    }

    void OutputLine(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        output.push_back(Output{true, text});
    }

    bool ReadImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                   std::uint8_t* buffer) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (failRead.kind == kind && failRead.index == readsOfKind[kind]++) return false;
        ImageCall call{kind, address, {}};
        const Image& image = images[kind];
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto found = image.find(address + i);
            buffer[i] = found == image.end() ? blank : found->second;
            call.bytes.push_back(buffer[i]);
        }
        reads.push_back(call);
        return true;
    }

    void WriteImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                    const std::uint8_t* buffer) override {
        std::lock_guard<std::mutex> lock(mutex);
        writes.push_back(ImageCall{kind, address, {buffer, buffer + count}});
        for (std::uint32_t i = 0; i < count; ++i) images[kind][address + i] = buffer[i];
    }

    void MarkChanged(int area) override {
        std::lock_guard<std::mutex> lock(mutex);
        changed.push_back(area);
    }

    bool AskYesNo(const char* text, const char* caption) override {
        std::lock_guard<std::mutex> lock(mutex);
        questions.emplace_back(text, caption);
        return answer;
    }

    void SetOperationRunning(int value) override {
        std::lock_guard<std::mutex> lock(mutex);
        runningCalls.emplace_back(value, watched != nullptr ? watched->busy.load() : -1);
        running = value;
        idle.notify_all();
    }

    // Waits until the engine cleared the running flag; false after `timeout`.
    bool WaitUntilStopped(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return idle.wait_for(lock, timeout, [this] { return running == 0; });
    }

    void Fill(std::uint32_t kind, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) images[kind][address + i] = bytes[i];
    }

    std::vector<std::uint8_t> Bytes(std::uint32_t kind, std::uint32_t address,
                                    std::uint32_t count) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto found = images[kind].find(address + i);
            bytes.push_back(found == images[kind].end() ? blank : found->second);
        }
        return bytes;
    }

    // Knobs.
    bool answer = false;                       // the erase question's answer
    std::uint8_t blank = 0xFF;                 // image bytes never written
    const ProgrammerState* watched = nullptr;  // busy is sampled at every running-flag call
    struct {
        std::uint32_t kind = 0;
        int index = -1;
    } failRead;  // this read of that kind fails and leaves the buffer as it was (0: the first)

    // Observations.
    std::vector<Output> output;
    std::map<std::uint32_t, Image> images;
    std::vector<ImageCall> reads;
    std::vector<ImageCall> writes;
    std::vector<int> changed;
    std::vector<std::pair<std::string, std::string>> questions;
    std::vector<std::pair<int, int>> runningCalls;  // value, busy at the call
    int running = 1;

  private:
    std::mutex mutex;
    std::map<std::uint32_t, int> readsOfKind;
    std::condition_variable idle;
};

}  // namespace testing_support
