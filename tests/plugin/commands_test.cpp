// Menu, toolbar and settings pages as the host builds them and the user chooses them.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_fixture.h"

namespace testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using Commands = StartedPluginTest;

// The ids 0, 3 and 7, with the text "-", equal their zero-based place in the menu, while the
// commands proper use 101 to 106. A new entry therefore shifts those ids as well as the list. Both
// comparisons cover the whole log, so an extra, missing or reordered call fails.
TEST_F(Commands, MenuHasNineEntriesAndRemovesThemInOrder) {
    knqp::HostMenu menu;
    menu.Observe(&host.log);
    ASSERT_EQ(plugin->BuildMenu(&menu), S_OK);
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("AddItem(0,80000040,1,-)", "AddItem(101,80000040,0,&Enable)",
                            "AddItem(102,80000040,0,Disable)", "AddItem(3,80000040,1,-)",
                            "AddItem(103,80000040,0,&Read device)",
                            "AddItem(104,80000040,0,&Program device)",
                            "AddItem(105,80000040,0,Erase &device)", "AddItem(7,80000040,1,-)",
                            "AddItem(106,80000040,0,&Settings...)"));
    host.log.Clear();
    ASSERT_EQ(plugin->RemoveMenu(&menu), S_OK);
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("RemoveItem(0)", "RemoveItem(101)", "RemoveItem(102)",
                            "RemoveItem(3)", "RemoveItem(103)", "RemoveItem(104)",
                            "RemoveItem(105)", "RemoveItem(7)", "RemoveItem(106)"));
}

// The lists hold the expected calls as pairs of command id and disabled flag, in call order. A
// flag of 1 means greyed and 0 means usable.
struct CommandCase {
    int enabled;
    int running;
    // SetCommandState calls for 101, 102..105 (each the same) and 106.
    std::vector<std::pair<std::int32_t, std::int32_t>> enable, others, settings;
};

class CommandStates : public Commands, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandStates, FollowTheTable) {
    const CommandCase& c = GetParam();
    plugin->Context().State()->enabled = c.enabled;
    operationRunning = c.running;
    knqp::HostMenu commandState;
    commandState.Observe(&host.log);
    const auto update = [&](std::int32_t id) {
        host.log.Clear();
        plugin->UpdateCommand(&commandState, id);
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        for (const std::string& call : host.log.Matching("SetCommandState(")) {
            int commandId = 0, disabled = 0;
            std::sscanf(call.c_str(), "SetCommandState(%d,%d)", &commandId, &disabled);
            calls.emplace_back(commandId, disabled);
        }
        return calls;
    };
    EXPECT_EQ(update(101), c.enable);
    for (std::int32_t id = 102; id <= 105; ++id) {
        auto expected = c.others;
        for (auto& call : expected) call.first = id;
        EXPECT_EQ(update(id), expected) << id;
    }
    EXPECT_EQ(update(106), c.settings);
}

// For 106 the order of the pairs matters. While an operation runs the calls are (106,1) and then
// (106,0), so the last one leaves Settings usable.
INSTANTIATE_TEST_SUITE_P(
    States, CommandStates,
    ::testing::Values(
        // Not enabled, idle: only Enable and Settings are usable.
        CommandCase{0, 0, {{101, 0}}, {{0, 1}}, {{106, 0}, {106, 0}}},
        // Enabled, idle: Enable is greyed, the others usable.
        CommandCase{1, 0, {{101, 1}}, {{0, 0}}, {{106, 0}, {106, 0}}},
        // While an operation runs everything but Settings is greyed.
        CommandCase{0, 1, {{101, 1}}, {{0, 1}}, {{106, 1}, {106, 0}}},
        CommandCase{1, 1, {{101, 1}}, {{0, 1}}, {{106, 1}, {106, 0}}}));

// The answer to QueryProvider decides the path. Success ends the command with S_OK and no further
// call; failure registers the provider and then shows the sheet, and the pages are asked for after
// that.
TEST_F(Commands, SettingsShowsTheSheetOnlyWhenTheProviderIsUnknown) {
    host.log.Answer("QueryProvider", S_OK);
    EXPECT_EQ(plugin->ExecuteCommand(0, 106), S_OK);
    EXPECT_THAT(host.log.Calls(), ElementsAre("QueryProvider"));

    host.log.Clear();
    host.log.Answer("QueryProvider", E_FAIL);
    host.log.Answer("ShowSettings(0)", S_FALSE);  // passed on as the command's result
    EXPECT_EQ(plugin->ExecuteCommand(0, 106), S_FALSE);
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("QueryProvider", "RegisterProvider(Vantrel Quick Programmer,0)",
                            "ShowSettings(0)", "AddPropertyPages(2)"));
    // Every service query was released.
    EXPECT_EQ(host.References(), 4u);
}

// 106 and 101 are valid menu commands, yet the toolbar entry point must not act on them, and 3 is
// only a separator in the menu. The empty log and operationRunning at 0 show that no work was
// started.
TEST_F(Commands, UnknownCommandsDoNothing) {
    knqp::HostToolbar toolbar;
    toolbar.Observe(&host.log);
    EXPECT_EQ(plugin->ToolbarCommand(0, 106, 0), S_OK);
    EXPECT_EQ(plugin->ToolbarCommand(0, 101, 0), S_OK);
    EXPECT_EQ(plugin->ExecuteCommand(0, 3), S_OK);
    EXPECT_EQ(plugin->Reserved6(0, 0), S_OK);
    EXPECT_THAT(host.log.Calls(), IsEmpty());
    EXPECT_EQ(operationRunning, 0);
}

TEST_F(Commands, ToolbarStartsGreyedAndIsTakenDownAgain) {
    knqp::HostToolbar toolbar;
    toolbar.Observe(&host.log);
    ASSERT_EQ(plugin->CreateToolbar(&toolbar), S_OK);
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("AddBitmap(5,0,C0C0C0)", "AddButton(103,1,Read)",
                            "AddButton(104,2,Write)", "AddButton(105,4,Erase )",
                            "SetButtonState(103,1)", "SetButtonState(104,1)",
                            "SetButtonState(105,1)"));
    // Width, height and bits per pixel of the bitmap, from its file header.
    const auto* file = static_cast<const std::uint8_t*>(toolbar.Bitmap());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(file), 2), "BM");
    std::int32_t width = 0, height = 0;
    std::uint16_t bits = 0;
    std::memcpy(&width, file + 18, 4);
    std::memcpy(&height, file + 22, 4);
    std::memcpy(&bits, file + 28, 2);
    EXPECT_EQ(width, 81);
    EXPECT_EQ(height, 15);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(toolbar.Held(), 1u);

    host.log.Clear();
    ASSERT_EQ(plugin->DestroyToolbar(&toolbar), S_OK);
    EXPECT_THAT(host.log.Calls(),
                ElementsAre("RemoveButton(104)", "RemoveButton(103)", "RemoveButton(105)"));
    EXPECT_EQ(toolbar.Held(), 0u);
    EXPECT_EQ(plugin->Context().Links().Toolbar().get(), nullptr);
}

// The page hands over a string that the caller must free, so it is copied into a std::string
// before CoTaskMemFree.
std::string Title(IKnSettingsPage* page) {
    OLECHAR* title = nullptr;
    page->GetTitle(&title);
    const std::string narrow = Narrow(title);
    CoTaskMemFree(title);
    return narrow;
}

// The start value of -1 is neither TRUE nor FALSE, so a page that writes no answer cannot pass for
// a disabled control.
BOOL Enabled(IKnSettingsPage* page, std::int32_t control) {
    BOOL enabled = -1;
    page->IsEnabled(control, &enabled);
    return enabled;
}

TEST_F(Commands, PagesAreAddedCommunicationsFirstAndLockedWhileTheSheetIsHeld) {
    knqp::PageAdder adder(&host.log);
    host.log.Answer("AddPropertyPages(2)", S_FALSE);
    EXPECT_EQ(plugin->AddPages(&adder), S_FALSE);
    ASSERT_EQ(adder.Handles().size(), 2u);
    auto* communications = static_cast<IKnSettingsPage*>(adder.Handles()[0]);
    EXPECT_EQ(Title(communications), "Communications");
    EXPECT_EQ(Title(static_cast<IKnSettingsPage*>(adder.Handles()[1])), "Memory Ranges");
    ASSERT_EQ(communications->Realise(), S_OK);

    // The host does not report the sheet: the page is left alone.
    host.log.Answer("QueryProvider", E_FAIL);
    plugin->Pages().LockCommunicationsPage();
    EXPECT_TRUE(Enabled(communications, 202));

    host.log.Answer("QueryProvider", S_OK);
    plugin->Pages().LockCommunicationsPage();
    EXPECT_FALSE(Enabled(communications, 202));
    EXPECT_FALSE(Enabled(communications, 210));
    plugin->Pages().UnlockCommunicationsPage();
    EXPECT_TRUE(Enabled(communications, 205));
    EXPECT_TRUE(Enabled(communications, 210));
    EXPECT_FALSE(Enabled(communications, 206));

    // Once the sheet released the pages, locking no longer reaches them.
    host.system.DestroyPages();
    EXPECT_EQ(plugin->Pages().Communications(), nullptr);
    EXPECT_EQ(plugin->Pages().MemoryRanges(), nullptr);
    plugin->Pages().LockCommunicationsPage();
}

}  // namespace
}  // namespace testhost
