// A programmer over the scripted transport and the recording host, on a device whose layout
// each test sets directly in the state block's DeviceInfo.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "tests/support/line_codec.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_transport.h"

namespace engine_test {

using testing_support::Bytes;
using testing_support::Concat;
using testing_support::Frame;
using testing_support::Line;
using testing_support::Message;
using testing_support::Output;

// The five bytes that open a command: its code, a count and a three-byte address, low first.
inline Bytes Header(std::uint8_t command, std::uint8_t count, std::uint32_t address) {
    return {command, count, static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address >> 16)};
}

class EngineTest : public ::testing::Test {
  protected:
    EngineTest() : state(nullptr) { UseFamily(128); }

    DeviceInfo& Info() { return *state.deviceInfo; }

    void UseFamily(int code) {
        Info().familyCode = code;
        family = CreateDeviceFamily(state);
    }

    // A fresh programmer, as every operation gets one.
    BootloaderProgrammer& Programmer() {
        programmer = std::make_unique<BootloaderProgrammer>(transport, *family, state, host);
        return *programmer;
    }

    ProgrammerState state;
    testing_support::ScriptedTransport transport;
    testing_support::RecordingHost host;
    std::unique_ptr<DeviceFamily> family;
    std::unique_ptr<BootloaderProgrammer> programmer;
};

}  // namespace engine_test
