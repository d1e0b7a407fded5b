// Passes every call on to a real transport and keeps the packets written, so that a test over a
// real line can still say what went out.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/line_codec.h"
#include "transport/transport.h"

namespace testing_support {

class RecordingTransport : public Transport {
  public:
    explicit RecordingTransport(Transport& inner) : inner_(inner) {}

    int Open(int portNumber) override {
        splitter_.Reset();
        const int result = inner_.Open(portNumber);
        if (result >= 0) ++openCount;
        isOpen = result >= 0;
        return result;
    }

    int Close() override {
        isOpen = false;
        return inner_.Close();
    }

    int WriteByte(int value) override {
        const int result = inner_.WriteByte(value);
        if (result == 1 && splitter_.Feed(static_cast<std::uint8_t>(value))) {
            packets.push_back(splitter_.packet.data);
        }
        return result;
    }

    int ReadByte(std::uint8_t* destination) override { return inner_.ReadByte(destination); }

    int WriteBlock(const std::uint8_t* bytes, int count) override {
        const int result = inner_.WriteBlock(bytes, count);
        for (int i = 0; i < result; ++i) {
            if (splitter_.Feed(bytes[i])) packets.push_back(splitter_.packet.data);
        }
        return result;
    }

    int ReadAvailable(std::uint8_t* destination, int capacity) override {
        return inner_.ReadAvailable(destination, capacity);
    }

    int ReadAvailableWithin(std::uint8_t* destination, int capacity,
                            std::uint32_t waitMs) override {
        return inner_.ReadAvailableWithin(destination, capacity, waitMs);
    }

    void TraceNote(const char* text) override { inner_.TraceNote(text); }

    bool isOpen = false;
    int openCount = 0;
    std::vector<Bytes> packets;  // data bytes of every packet that went out whole

  private:
    Transport& inner_;
    PacketSplitter splitter_;
};

}  // namespace testing_support
