#include "plugin_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testhost {

// The records build on each other: kNone stops at the common properties, kProgramOnly adds
// property 5, and kAll adds the remaining regions.
formats::DeviceRecord MakeDevice(Regions regions) {
    formats::DeviceRecord device;
    device.name = "TEST-DEVICE";
    device.familyCode = 176;
    device.properties = {{68, 176}, {2, 1}, {6, 2}, {7, 2}, {10, 1}};
    if (regions == Regions::kNone) return device;
    device.properties[5] = 0x7FFF;
    if (regions == Regions::kProgramOnly) return device;
    device.properties.insert({{60, 0x300000}, {61, 0x30000D}, {62, 1}, {63, 1},   // config
                              {41, 1},        {43, 0x200000}, {44, 0x200007},     // ID
                              {71, 1},        {74, 0xF00000}, {75, 0xF000FF},     // EEPROM
                              {76, 1},        {77, 1},                            //
                              {32, 1},        {33, 0x3FFFF0}, {34, 0x3FFFFF}});  // test
    return device;
}

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char name[] = "/tmp/knplugin-XXXXXX";
    directory = ::mkdtemp(name);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(directory, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WaitForWorker(std::chrono::milliseconds limit) {
    return WaitFor([] { return operationRunning == 0; }, limit);
}

PluginTest::PluginTest(Regions regions)
    : host(MakeDevice(regions)),
      plugin(new BootLoaderIntef) {
    // No test reaches a real serial port: unmapped ports name nothing.
    for (int port = 1; port <= 5; ++port) {
        const std::string name = "KNBOOT_COM" + std::to_string(port);
        ::setenv(name.c_str(), "/nonexistent/knboot-test-port", 0);
    }
    plugin->AddRef();
    plugin->Context().SetModuleDirectory(directory.path().c_str());
}

PluginTest::~PluginTest() {
    // The sheet goes before the plug-in it reports to.
    host.system.DestroyPages();
    // A test that calls Shutdown itself sets the flag, so it does not run twice.
    if (!shutDown) plugin->Shutdown();
    plugin->Release();
}

HRESULT PluginTest::Start() {
    const HRESULT attached = plugin->SetHost(host.Interface());
    if (FAILED(attached)) return attached;
    return plugin->Initialize(0);
}

}  // namespace testhost
