// A whole read operation against an arbitrary line: the first eight bytes describe the device,
// the user's choices and how the line hands over waiting bytes; the rest is everything the
// target answers, either as it is or, so that answers get past the check of their header, as
// the data of answers that echo their request (a length byte, then that many bytes each).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_transport.h"

namespace {

constexpr std::int32_t kFamilies[] = {0, 128, 160, 176, 208, 99};
constexpr std::size_t kHeaderSize = 8;

// How many waiting bytes one read of the transport may bring; 0 byte by byte.
constexpr int kReadChunks[] = {0, 1, 2, 3, 7, 16, 64, 200, 319, 320, 321, 1000, 0, 0, 0, 4096};

void Describe(const std::uint8_t* h, ProgrammerState& state) {
    DeviceInfo& info = *state.deviceInfo;
    info.familyCode = kFamilies[(h[0] & 7) % 6];
    state.usbMode = (h[0] >> 3) & 1;
    state.programSelected = h[1] & 1;
    state.idSelected = (h[1] >> 1) & 1;
    state.eepromSelected = (h[1] >> 2) & 1;
    state.configSelected = (h[1] >> 3) & 1;
    state.calibrationSelected = (h[1] >> 4) & 1;
    info.programBytesPerAddress = 1 + (h[2] & 3);
    info.eepromBytesPerAddress = 1 + ((h[2] >> 2) & 3);
    info.configBytesPerAddress = 1 + ((h[2] >> 4) & 3);
    state.rangeStart = h[3] * 0x80;
    state.rangeEnd = state.rangeStart + h[4] * 0x20 + 0x1F;
    info.programEnd = (h[1] & 0x80) != 0 ? state.rangeEnd : 0x7FFF + 0x8000 * ((h[2] >> 6) & 1);
    info.calibrationAddress = (h[1] & 0x20) != 0 ? info.programEnd : 0;
    info.processorOptionFlag = (h[1] >> 6) & 1;
    info.eepromOffset = 0xF00000;
    info.eepromStart = 0xF00000;
    info.eepromEnd = h[5] != 0 ? 0xF00000 + h[5] * 4 - 1 : 0;
    info.idStart = 0x200000;
    info.idEnd = h[6] != 0 ? 0x200000 + (h[6] & 15) : 0;
    info.configStart = h[7] != 0 ? 0x300000 : 0;
    info.configEnd = h[7] != 0 ? 0x300000 + (h[7] & 15) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderSize) return 0;
    ProgrammerState state(nullptr);
    Describe(data, state);
    const std::unique_ptr<DeviceFamily> family = CreateDeviceFamily(state);
    testing_support::ScriptedTransport transport;
    testing_support::RecordingHost host;
    transport.readChunk = kReadChunks[data[0] >> 4];
    const testing_support::Bytes rest(data + kHeaderSize, data + size);
    std::size_t next = 0;
    if ((data[6] & 0x10) != 0) {
        transport.responder = [&rest, &next](const testing_support::Bytes& command) {
            if (next >= rest.size() || command.size() < 5) return testing_support::Bytes{};
            const std::size_t wanted = rest[next++];
            const std::size_t length = std::min(wanted, rest.size() - next);
            testing_support::Bytes answer(command.begin(), command.begin() + 5);
            answer.insert(answer.end(), rest.begin() + static_cast<long>(next),
                          rest.begin() + static_cast<long>(next + length));
            next += length;
            return testing_support::Frame(answer);
        };
    } else {
        transport.Queue(rest);
    }
    BootloaderProgrammer programmer(transport, *family, state, host);
    programmer.Read();
    return 0;
}
