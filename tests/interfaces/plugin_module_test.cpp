// The built plug-in module as a host loads it: only its exports and the host-defined interfaces,
// driving a whole session against the simulated board on a pseudo-terminal.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostapi/korvan.h"
#include "sim/board.h"
#include "tests/interfaces/loaded_module.h"
#include "tests/interfaces/source_device.h"
#include "tests/support/ide_host.h"

namespace testhost {
namespace {

// `texts` appear in `output` in this order.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts) {
    // The search goes on behind each match, so a text listed twice has to appear twice, and
    // whatever lies between matches is ignored. A failed ASSERT leaves only this helper; the
    // calling test runs on.
    std::size_t from = 0;
    for (const std::string& text : texts) {
        const std::size_t found = output.find(text, from);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << text << "\n" << output;
        from = found + text.size();
    }
}

TEST(PluginModule, ExportsTheFourEntryPointsOnly) {
    LoadedModule module;
    ASSERT_NE(module.handle, nullptr) << ::dlerror();
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                             "DllUnregisterServer"}) {
        EXPECT_NE(::dlsym(module.handle, name), nullptr) << name;
    }
    // Its own platform, engine and objects stay inside.
    EXPECT_EQ(::dlsym(module.handle, "CoTaskMemAlloc"), nullptr);
    EXPECT_EQ(::dlsym(module.handle, "_Z12LineBaudRatev"), nullptr);
    EXPECT_EQ(::dlsym(module.handle, "operationRunning"), nullptr);

    const auto getClassObject = module.Export<GetClassObject>("DllGetClassObject");
    void* object = nullptr;
    EXPECT_EQ(getClassObject(nullptr, &IID_IClassFactory, &object), E_INVALIDARG);
    EXPECT_EQ(getClassObject(&CLSID_BootLoaderIntef, nullptr, &object), E_INVALIDARG);
    EXPECT_EQ(getClassObject(&IID_IUnknown, &IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(module.Export<HRESULT(STDAPICALLTYPE*)()>("DllRegisterServer")(), E_NOTIMPL);
}

// Keeps the module, the host and a toolbar for one test. Members are destroyed in reverse order,
// so the toolbar goes before the log it reports to, and the module is unloaded last. The
// destructor's body runs before that, so the pages are destroyed while the module is still loaded.
class Session : public ::testing::Test {
protected:
    Session() : host(SourceDevice()) { toolbar.Observe(&host.log); }
    ~Session() override { host.system.DestroyPages(); }

    // Runs one request and the host's side until the operation has been completed.
    void Run(const std::function<HRESULT()>& request) {
        // Without this, a ClearProgress left from an earlier request would end the wait at once.
        // The written text stays, and the test relies on that when it cuts the text at a length
        // taken before Run.
        host.log.Clear();
        ASSERT_EQ(request(), S_OK);
        ASSERT_TRUE(host.system.RunUntil(
            [&] { return !host.log.Matching("ClearProgress").empty(); },
            std::chrono::seconds(20)));
    }

    LoadedModule module;
    IdeHost host;
    knqp::HostToolbar toolbar;
};

TEST_F(Session, EnableProgramAndReadBackAgainstTheSimulatedBoard) {
    ASSERT_NE(module.handle, nullptr) << ::dlerror();
    sim::Board board(sim::LayoutFromRecord(SourceDevice()));
    board.Start();
    ::setenv("KNBOOT_COM1", board.PortPath().c_str(), 1);

    void* created = module.Create(IID_IKorvanToolPlugin);
    ASSERT_NE(created, nullptr);
    auto* plugin = static_cast<IKorvanToolPlugin*>(created);
    const auto canUnloadNow = module.Export<CanUnloadNow>("DllCanUnloadNow");
    EXPECT_EQ(canUnloadNow(), S_FALSE);

    // Initialize already writes to the host's output, as the next check shows, so the host has to
    // be set first.
    ASSERT_EQ(plugin->SetHost(host.Interface()), S_OK);
    ASSERT_EQ(plugin->Initialize(0), S_OK);
    // No settings file beside the module yet: COM1, said once, and the file is made.
    EXPECT_THAT(host.log.Text(),
                ::testing::HasSubstr("No previous communications information was found."));
    EXPECT_TRUE(std::filesystem::exists(module.directory + "/KNBootLdrport.txt"));

    // Each Query adds a reference that is released at the end; one kept would leave the last
    // Release above zero.
    auto* toolbarProvider = Query<IKorvanToolbarProvider>(plugin, IID_IKorvanToolbarProvider);
    ASSERT_NE(toolbarProvider, nullptr);
    ASSERT_EQ(toolbarProvider->CreateToolbar(&toolbar), S_OK);
    auto* programmer = Query<IKorvanProgrammer>(plugin, IID_IKorvanProgrammer2);
    ASSERT_NE(programmer, nullptr);

    Run([&] { return programmer->Enable(); });
    EXPECT_THAT(host.log.Text(),
                ::testing::HasSubstr("\n\nVantrel Quick Programmer Version 1.0.A"));
    EXPECT_THAT(ButtonStates(toolbar), ::testing::ElementsAre(std::pair{103, 0}, std::pair{104, 0},
                                                         std::pair{105, 0}));

    // A pattern in program memory above the boot block and in EEPROM.
    for (std::uint32_t address = 0x200; address < 0x1200; ++address) {
        // Cut to eight bits: 0x200 gives 3587, stored as 0x03, and 0x201 gives 0x0A. As 7 is odd,
        // 256 addresses in a row get 256 different values, so bytes shifted by a few places are
        // noticed.
        const std::uint8_t value = static_cast<std::uint8_t>(address * 7 + 3);
        std::uint32_t done = 0;
        host.Image(kProgramMemory)->WriteMemory(address, 1, &value, &done);
    }
    for (std::uint32_t address = 0; address < 0x100; ++address) {
        // Runs from 0xA5 at address 0 to 0x5A at 0xFF, with each byte value used once.
        const std::uint8_t value = static_cast<std::uint8_t>(0xA5 ^ address);
        std::uint32_t done = 0;
        host.Image(kEepromMemory)->WriteMemory(address, 1, &value, &done);
    }
    host.system.messageBoxAnswer = kAnswerYes;  // the range starts at 0: erase over the bootloader
    const std::size_t before = host.log.Text().size();
    Run([&] { return programmer->Program(); });
    const std::string programOutput = host.log.Text().substr(before);
    ExpectInOrder(programOutput,
                  {"\n\nProgramming...", "\nErasing...", "\nErasing complete.", "\nEEPROM ",
                   "\nProgram Memory (0x0 - 0x7FFF)", "\nUser ID Memory ", "\nConfig Memory ",
                   "\nProgramming Succeeded", "\n\nVantrel QP Program Report\r\n",
                   "Device Type: KV176-32K\r\n"});
    // Run emptied the log before the request, so this counts the questions of this Program alone:
    // exactly one.
    EXPECT_THAT(host.log.Matching("MessageBox"),
                ::testing::ElementsAre("MessageBox(Vantrel Bootloader,308)"));

    // Forget the images, read the board back into them.
    for (knqp::MemoryImage* image : {host.Image(kProgramMemory), host.Image(kEepromMemory)}) {
        for (std::uint32_t address = 0; address < 0x8000; ++address) {
            // Zeros wipe the patterns, so the values compared below have to come from the board
            // and not from the writes above.
            const std::uint8_t erased = 0;
            std::uint32_t done = 0;
            image->WriteMemory(address, 1, &erased, &done);
        }
    }
    const std::size_t beforeRead = host.log.Text().size();
    Run([&] { return programmer->Read(); });
    ExpectInOrder(host.log.Text().substr(beforeRead),
                  {"\n\nReading....", "\nEEPROM ", "\nProgram Memory (0x0 - 0x7FFF)",
                   "\nRead Succeeded"});
    for (std::uint32_t address = 0x200; address < 0x1200; ++address) {
        ASSERT_EQ(host.Image(kProgramMemory)->Get(address), static_cast<std::uint8_t>(address * 7 + 3)) << address;
    }
    for (std::uint32_t address = 0; address < 0x100; ++address) {
        ASSERT_EQ(host.Image(kEepromMemory)->Get(address), static_cast<std::uint8_t>(0xA5 ^ address)) << address;
    }
    // The host hears of the changed images after the worker, program memory before EEPROM.
    const auto notices = host.log.Matching("NotifyChanged");
    // The log holds only notices since the Read request, as Run emptied it after the zeros were
    // written. One notice per image is expected, not one per byte.
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[0], "NotifyChanged(1)");
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "NotifyChanged(8)"), 1);
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "NotifyChanged(1)"), 1);
    const auto calls = host.log.Calls();
    // find gives end() for a missing call. NotifyChanged(1) is known to be there from the count
    // above, and a missing StopProgress would make this fail instead of passing by chance.
    EXPECT_GT(std::find(calls.begin(), calls.end(), "NotifyChanged(1)"),
              std::find(calls.begin(), calls.end(), "StopProgress"));

    // The toolbar and both queried references are given back before Shutdown, so the last Release
    // reaches zero and the module reports that it can be unloaded.
    toolbarProvider->DestroyToolbar(&toolbar);
    toolbarProvider->Release();
    programmer->Release();
    ASSERT_EQ(plugin->Shutdown(), S_OK);
    EXPECT_EQ(plugin->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
    board.Stop();
    ::unsetenv("KNBOOT_COM1");
}

}  // namespace
}  // namespace testhost
