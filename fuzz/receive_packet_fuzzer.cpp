// Packet reception from an arbitrary byte stream. The first byte chooses the line mode and how
// many waiting bytes one read of the transport may bring, the next two the longest packet asked
// for; the rest is the line. Every packet the programmer takes from the line is checked against
// a line model of its own: the result, the error code, the bytes stored and the bytes consumed
// must agree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "fuzz/check.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_transport.h"

namespace {

constexpr std::uint8_t kStx = 0x0F;
constexpr std::uint8_t kEtx = 0x04;
constexpr std::uint8_t kDle = 0x05;

// The receiving side of the line format, one byte read at a time.
class LineModel {
  public:
    LineModel(const std::uint8_t* data, std::size_t size, bool usbMode)
        : data_(data), size_(size), usbMode_(usbMode) {}

    int Receive(std::uint32_t maxLength) {
        int needed = 2;
        std::uint32_t index = 0;
        std::uint8_t sum = 0;
        // Start bytes without end must not keep the receiver forever.
        const std::uint32_t restartLimit = 2 * maxLength + 5;
        std::uint32_t restarts = 0;
        bool restart = true;
        while (restart) {
            restart = false;
            index = 0;
            sum = 0;
            for (int budget = 2; needed > 0 && budget > 0; --budget) {
                std::uint8_t b = 0;
                if (!Next(b)) return errorCode;
                needed = b == kStx ? needed - 1 : 2;
            }
            for (;;) {
                std::uint8_t b = 0;
                if (!Next(b)) return errorCode;
                if (b == kEtx) return sum != 0 ? -4 : static_cast<int>(index);
                if (b == kDle) {
                    if (!Next(b)) return errorCode;
                } else if (b == kStx) {
                    if (++restarts > restartLimit) {
                        errorCode = 1;
                        return errorCode;
                    }
                    needed = 1;
                    restart = true;
                    break;
                }
                if (index > maxLength) return -3;
                response[index++] = b;
                sum = static_cast<std::uint8_t>(sum + b);
            }
        }
        return -100;  // not reached
    }

    std::size_t Remaining() const { return size_ - position_; }

    int errorCode = 0;
    std::uint8_t response[264] = {};

  private:
    bool Next(std::uint8_t& b) {
        // Outside USB mode a failed read ends all reception.
        if (!usbMode_ && errorCode != 0) return false;
        if (position_ == size_) {
            errorCode = 1;
            return false;
        }
        b = data_[position_++];
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool usbMode_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool usbMode = (data[0] & 1) != 0;
    // How many waiting bytes one read may bring: 0 byte by byte, the largest values all there is.
    const int readChunk = (data[0] >> 1) <= 64 ? data[0] >> 1 : 4096;
    // Every caller asks for at most 263 bytes.
    const std::uint32_t maxLength = (static_cast<std::uint32_t>(data[1]) << 8 | data[2]) % 264;
    data += 3;
    size -= 3;

    ProgrammerState state(nullptr);
    state.usbMode = usbMode ? 1 : 0;
    const std::unique_ptr<DeviceFamily> family = CreateDeviceFamily(state);
    testing_support::ScriptedTransport transport;
    testing_support::RecordingHost host;
    transport.readChunk = readChunk;
    transport.Open(1);
    transport.Queue(testing_support::Bytes(data, data + size));
    BootloaderProgrammer programmer(transport, *family, state, host);

    LineModel model(data, size, usbMode);
    // Each packet read consumes at least one byte; outside USB mode the first failure ends it.
    for (int packets = 0; packets <= static_cast<int>(size); ++packets) {
        const int result = programmer.ReceivePacket(maxLength);
        const int expected = model.Receive(maxLength);
        FUZZ_CHECK(result == expected);
        FUZZ_CHECK(programmer.errorCode == model.errorCode);
        // Reading ahead takes at most one more read's worth from the line than was used.
        if (readChunk == 0) {
            FUZZ_CHECK(transport.input.size() == model.Remaining());
        } else {
            FUZZ_CHECK(transport.input.size() <= model.Remaining());
            FUZZ_CHECK(model.Remaining() - transport.input.size() <
                       static_cast<std::size_t>(readChunk));
        }
        FUZZ_CHECK(std::memcmp(programmer.response, model.response, sizeof model.response) == 0);
        if (result >= 0 && programmer.errorCode == 0) {
            FUZZ_CHECK(static_cast<std::uint32_t>(result) <= maxLength + 1);
        }
        if (model.Remaining() == 0 || (!usbMode && model.errorCode != 0)) break;
    }
    return 0;
}
