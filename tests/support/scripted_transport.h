// An in-memory byte transport: records every byte written, splits them into packets, and hands
// the engine the bytes a test queued or a responder produced. An empty input is a silent line:
// ReadByte returns 0 at once instead of after the serial time-out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/line_codec.h"
#include "transport/transport.h"

namespace testing_support {

class ScriptedTransport : public Transport {
  public:
    // Called with the data bytes of every complete packet written; returns the bytes to answer.
    using Responder = std::function<Bytes(const Bytes& data)>;

    int Open(int portNumber) override {
        openedPorts.push_back(portNumber);
        if (openFails ||
            (opensAllowed >= 0 && static_cast<int>(openedPorts.size()) > opensAllowed)) {
            return -1;
        }
        isOpen = true;
        splitter.Reset();
        return 3;
    }

    int Close() override {
        ++closeCount;
        isOpen = false;
        return 0;
    }

    int WriteByte(int value) override {
        if (!isOpen) {
            ++refusedWrites;
            return 0;
        }
        if (failWriteAt >= 0 && static_cast<int>(line.size()) >= failWriteAt) return 0;
        const auto b = static_cast<std::uint8_t>(value);
        line.push_back(b);
        if (splitter.Feed(b)) {
            packets.push_back(splitter.packet);
            if (responder) {
                const Bytes reply = responder(splitter.packet.data);
                input.insert(input.end(), reply.begin(), reply.end());
            }
        }
        return 1;
    }

    int ReadByte(std::uint8_t* destination) override {
        ++readCalls;
        if (!isOpen) return -1;
        if (input.empty()) return silentResult;
        *destination = input.front();
        input.pop_front();
        return 1;
    }

    int WriteBlock(const std::uint8_t* bytes, int count) override {
        ++blockWrites;
        return Transport::WriteBlock(bytes, count);
    }

    // Byte by byte as ReadByte unless `readChunk` lets one call take several waiting bytes.
    int ReadAvailable(std::uint8_t* destination, int capacity) override {
        if (readChunk <= 0) return Transport::ReadAvailable(destination, capacity);
        ++readCalls;
        if (!isOpen) return -1;
        if (input.empty()) return silentResult;
        int n = 0;
        while (n < capacity && n < readChunk && !input.empty()) {
            destination[n++] = input.front();
            input.pop_front();
        }
        return n;
    }

    void TraceNote(const char* text) override { notes.emplace_back(text); }
    void ReportFailure(const char* kind, std::uint64_t goodAnswers) override {
        failures.emplace_back(std::string(kind) + " after " + std::to_string(goodAnswers));
    }

    void Queue(const Bytes& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

    // The data bytes of every packet written, in order.
    std::vector<Bytes> PacketData() const {
        std::vector<Bytes> all;
        for (const DecodedPacket& p : packets) all.push_back(p.data);
        return all;
    }

    bool AllChecksumsOk() const {
        for (const DecodedPacket& p : packets) {
            if (!p.checksumOk) return false;
        }
        return true;
    }

    // Knobs.
    bool openFails = false;
    int opensAllowed = -1;  // later opens fail
    int failWriteAt = -1;   // writes from this line position on fail
    int silentResult = 0;   // ReadByte's result on an empty input: 0 time-out, -1 read error
    int readChunk = 0;      // most bytes one ReadAvailable hands over; 0: one, through ReadByte
    Responder responder;

    // Observations.
    bool isOpen = false;
    std::vector<int> openedPorts;
    int closeCount = 0;
    int readCalls = 0;
    int blockWrites = 0;
    int refusedWrites = 0;
    Bytes line;
    std::vector<DecodedPacket> packets;
    std::deque<std::uint8_t> input;
    std::vector<std::string> notes;  // lines the engine added to the trace
    std::vector<std::string> failures;  // "KIND after N": what ended the line, N good answers

  private:
    PacketSplitter splitter;
};

}  // namespace testing_support
