// The plug-in's settings file reader on an arbitrary file. The port index is 0 to 4, USB mode
// goes with 4 only, and where the first line's number is small enough for every reading of
// "%x" to agree, the index is that number when it names a port and 0 otherwise.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/programmer_state.h"
#include "fuzz/check.h"
#include "fuzz/hex_reading.h"
#include "plugin/port_settings.h"
#include "tests/support/recording_host.h"

namespace {

constexpr std::size_t kLineLength = 80;

std::string directory;

void RemoveDirectory() {
    std::remove((directory + "/KNBootLdrport.txt").c_str());
    ::rmdir(directory.c_str());
}

const PortSettings& Settings() {
    static const PortSettings* settings = [] {
        char name[] = "/tmp/kn-port-setting-XXXXXX";
        FUZZ_CHECK(::mkdtemp(name) != nullptr);
        directory = name;
        std::atexit(RemoveDirectory);
        auto* created = new PortSettings;
        created->Locate(directory.c_str());
        return created;
    }();
    return *settings;
}

// The first line as fgets gives it, up to its first NUL.
std::string FirstLine(const std::uint8_t* data, std::size_t size) {
    std::string line;
    for (std::size_t i = 0; i < size && line.size() < kLineLength; ++i) {
        line.push_back(static_cast<char>(data[i]));
        if (data[i] == '\n') break;
    }
    return std::string(line.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PortSettings& settings = Settings();
    std::FILE* file = std::fopen((directory + "/KNBootLdrport.txt").c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);

    ProgrammerState state(nullptr);
    testing_support::RecordingHost output;
    const int index = ReadPortChoice(settings, state, output);
    FUZZ_CHECK(index >= 0 && index <= 4);
    FUZZ_CHECK(state.usbMode == (index == 4 ? 1 : 0));

    const fuzz::HexReading reading = fuzz::ReadHex(FirstLine(data, size).c_str());
    if (reading.magnitude < 0x80000000u) {
        const std::int32_t value = reading.read ? fuzz::Saturated32(reading) : 0;
        FUZZ_CHECK(index == (static_cast<std::uint32_t>(value) > 4 ? 0 : value));
    }
    return 0;
}
