// A plug-in object under test with the stand-in IDE as its host, a device of its own and a settings
// directory of its own.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "formats/device_database_file.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/process_state.h"
#include "tests/support/ide_host.h"

namespace testhost {

// Devices by the regions they have; addresses in the host's units.
enum class Regions { kAll, kProgramOnly, kNone };

formats::DeviceRecord MakeDevice(Regions regions);

// A fresh directory under /tmp, removed with its files at destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    const std::string& path() const { return directory; }
    std::string File(const std::string& name) const { return directory + "/" + name; }

private:
    std::string directory;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

// Polls `done`, without running the host's side; false once `limit` has passed.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(20));
// Waits until no operation runs.
bool WaitForWorker(std::chrono::milliseconds limit = std::chrono::seconds(20));

class PluginTest : public ::testing::Test {
protected:
    explicit PluginTest(Regions regions = Regions::kAll);
    ~PluginTest() override;

    // SetHost and the first Initialize; the settings file is prepared before if wanted.
    HRESULT Start();
    // The settings file of this test's module directory.
    std::string SettingsFile() const { return directory.File("KNBootLdrport.txt"); }

    TemporaryDirectory directory;
    IdeHost host;
    BootLoaderIntef* plugin;
    bool shutDown = false;
};

// Started with a kept port setting, so no first-run message; the log starts empty. A test that
// sets the running flag by hand leaves it cleared.
class StartedPluginTest : public PluginTest {
protected:
    void SetUp() override {
        WriteFile(SettingsFile(), "0");
        ASSERT_EQ(Start(), S_OK);
        host.log.Clear();
    }
    void TearDown() override { operationRunning = 0; }
};

}  // namespace testhost
