// SetHost, Initialize and Shutdown against the stand-in IDE.
#include <gtest/gtest.h>

#include "tests/plugin/plugin_fixture.h"

namespace testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Lifecycle : public PluginTest {};

TEST_F(Lifecycle, FirstInitializeAcquiresTheHostUserInterface) {
    WriteFile(SettingsFile(), "1");
    ASSERT_EQ(Start(), S_OK);
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("GetDeviceDatabase", "CreateTab(Vantrel Quick Programmer,0)",
                            "ActivateTab(7)", "MenuRegister(ProgrammerGroupId)",
                            "ToolbarRegister(KN Quick Programmer,ProgrammerGroupId)",
                            "SetStatusText(1,KORVAN QP)", "GetMemoryImage(1)", "Advise(1,0)",
                            "GetMemoryImage(8)", "Advise(8,0)", "GetMemoryImage(32)",
                            "Advise(32,0)", "GetMemoryImage(64)", "Advise(64,0)",
                            "GetMemoryImage(256)", "Advise(256,0)"));
    EXPECT_EQ(plugin->Context().State()->comPortIndex, 1);
    EXPECT_EQ(plugin->Context().State()->enabled, 0);
    EXPECT_NE(plugin->Context().Port(), nullptr);
    EXPECT_NE(plugin->Context().Family(), nullptr);
    EXPECT_EQ(activeContext, &plugin->Context());
}

TEST_F(Lifecycle, DatabaseFailureIsReturnedAndNothingElseHappens) {
    host.log.Answer("GetDeviceDatabase", E_ACCESSDENIED);
    EXPECT_EQ(Start(), E_ACCESSDENIED);
    EXPECT_THAT(host.log.Calls(), ElementsAre("GetDeviceDatabase"));
    EXPECT_EQ(plugin->Context().State(), nullptr);
}

TEST_F(Lifecycle, SetHostPassesOnTheQueryResult) {
    knqp::PageAdder notAHost;
    EXPECT_EQ(plugin->SetHost(&notAHost), E_NOINTERFACE);
    EXPECT_EQ(plugin->Context().Links().Host().get(), nullptr);
    EXPECT_EQ(plugin->SetHost(host.Interface()), S_OK);
    EXPECT_EQ(plugin->Context().Links().Host().get(), host.Interface());
}

TEST_F(Lifecycle, WithoutToolbarServiceTheToolbarIsSkipped) {
    host.WithoutToolbar();
    ASSERT_EQ(Start(), S_OK);
    EXPECT_THAT(host.log.Matching("Toolbar"), IsEmpty());
    EXPECT_EQ(plugin->Context().Links().ToolbarService().get(), nullptr);
    EXPECT_THAT(host.log.Matching("SetStatusText"), ElementsAre("SetStatusText(1,KORVAN QP)"));
}

struct SlotCase {
    Regions regions;
    std::vector<std::string> advised;    // in the order of connection
    std::vector<std::string> unadvised;  // in slot order: program, config, EEPROM, ID, test
    bool slots[kImageSlots];
};

class ImageSlots : public PluginTest, public ::testing::WithParamInterface<SlotCase> {
protected:
    ImageSlots() : PluginTest(GetParam().regions) {}
};

TEST_P(ImageSlots, OnlyTheDevicesRegionsAreConnected) {
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(host.log.Matching("Advise"), GetParam().advised);
    for (int slot = 0; slot < kImageSlots; ++slot) {
        EXPECT_EQ(plugin->Context().Links().Image(slot) != nullptr, GetParam().slots[slot]) << slot;
        EXPECT_EQ(static_cast<bool>(plugin->Context().Links().Events(slot)), GetParam().slots[slot]) << slot;
    }
    // The slots hold the images of their kinds.
    if (GetParam().slots[kConfigSlot]) {
        EXPECT_EQ(plugin->Context().Links().Image(kConfigSlot), host.Image(kConfigMemory));
        EXPECT_EQ(plugin->Context().Links().Image(kIdSlot), host.Image(kIdMemory));
    }
    host.log.Clear();
    plugin->Shutdown();
    shutDown = true;
    EXPECT_EQ(host.log.Matching("Unadvise"), GetParam().unadvised);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ImageSlots,
    ::testing::Values(
        SlotCase{Regions::kAll,
                 {"Advise(1,0)", "Advise(8,0)", "Advise(32,0)", "Advise(64,0)", "Advise(256,0)"},
                 {"Unadvise(1,0)", "Unadvise(32,0)", "Unadvise(8,0)", "Unadvise(64,0)",
                  "Unadvise(256,0)"},
                 {true, true, true, true, true}},
        SlotCase{Regions::kProgramOnly,
                 {"Advise(1,0)"},
                 {"Unadvise(1,0)"},
                 {true, false, false, false, false}},
        SlotCase{Regions::kNone, {}, {}, {false, false, false, false, false}}));

TEST_F(Lifecycle, ShutdownGivesEverythingBackInOrder) {
    WriteFile(SettingsFile(), "3");
    ASSERT_EQ(Start(), S_OK);
    plugin->Context().State()->comPortIndex = 2;
    host.log.Clear();
    ASSERT_EQ(plugin->Shutdown(), S_OK);
    shutDown = true;
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("HostUnadvise(0)", "CloseTab(7)", "DeleteTab(7)", "MenuUnregister",
                            "ToolbarUnregister", "UnregisterProvider", "StopProgress",
                            "ClearProgress", "SetStatusText(3, )", "SetStatusText(1, )",
                            "Unadvise(1,0)", "Unadvise(32,0)", "Unadvise(8,0)", "Unadvise(64,0)",
                            "Unadvise(256,0)"));
    EXPECT_EQ(ReadFile(SettingsFile()), "2");
    // Every reference taken is given back: the host's and its services', the output window's,
    // the status bar's and each event interface's.
    EXPECT_EQ(host.References(), 0u);
    EXPECT_EQ(host.outputWindow.Held(), 0u);
    EXPECT_EQ(host.statusBar.Held(), 0u);
    EXPECT_EQ(host.Image(kProgramMemory)->Held(), 0u);
    EXPECT_EQ(plugin->Context().State(), nullptr);
    EXPECT_EQ(plugin->Context().Port(), nullptr);
    EXPECT_EQ(instanceInitialised, 0);
}

TEST_F(Lifecycle, RepeatInitializeRebuildsForTheNewDevice) {
    WriteFile(SettingsFile(), "4");
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(plugin->Context().State()->usbMode, 1);
    host.log.Clear();
    ASSERT_EQ(plugin->Initialize(0), S_OK);
    // No second tab, menu or toolbar; fresh pages; the images connected anew.
    EXPECT_THAT(host.log.Matching("CreateTab"), IsEmpty());
    EXPECT_THAT(host.log.Matching("MenuRegister"), IsEmpty());
    EXPECT_THAT(host.log.Matching("UnregisterProvider"), ElementsAre("UnregisterProvider"));
    EXPECT_EQ(host.log.Matching("Unadvise").size(), 5u);
    EXPECT_EQ(host.log.Matching("Advise").size(), 5u);
    EXPECT_EQ(plugin->Context().State()->comPortIndex, 4);
    EXPECT_EQ(plugin->Context().State()->usbMode, 1);
    EXPECT_EQ(plugin->Context().State()->enabled, 0);
    // Not enabled before: nothing is started.
    EXPECT_EQ(operationRunning, 0);
    EXPECT_THAT(host.log.Matching("StartProgress"), IsEmpty());
}

}  // namespace
}  // namespace testhost
