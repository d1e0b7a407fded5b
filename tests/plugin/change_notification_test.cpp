// The host hears which images an operation filled, once, at the tick after the worker ended.
#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ChangeNotification = StartedPluginTest;

TEST_F(ChangeNotification, ReadOfProgramMemoryAndEepromNotifiesBothOnce) {
    // What a read of those two areas leaves behind.
    plugin->Context().MarkChanged(2);
    plugin->Context().MarkChanged(0);
    plugin->Context().ProgressTick();
    EXPECT_THAT(host.log.Matching("NotifyChanged"),
                ElementsAre("NotifyChanged(1)", "NotifyChanged(8)"));
    host.log.Clear();
    plugin->Context().ProgressTick();
    EXPECT_THAT(host.log.Matching("NotifyChanged"), IsEmpty());
}

TEST_F(ChangeNotification, OrderIsProgramIdEepromConfiguration) {
    for (int area = 3; area >= 0; --area) plugin->Context().MarkChanged(area);
    plugin->Context().ProgressTick();
    EXPECT_THAT(host.log.Matching("NotifyChanged"),
                ElementsAre("NotifyChanged(1)", "NotifyChanged(64)", "NotifyChanged(8)",
                            "NotifyChanged(32)"));
}

TEST_F(ChangeNotification, EngineReachesTheImagesByKind) {
    const std::uint8_t bytes[] = {0x12, 0x34};
    // This device's EEPROM image is addressed as the device addresses it.
    const std::uint32_t eeprom = host.Image(kEepromMemory)->Base() + 0x10;
    plugin->Context().WriteImage(kEepromMemory, eeprom, 2, bytes);
    plugin->Context().WriteImage(kProgramMemory, 0x20, 1, bytes + 1);
    EXPECT_EQ(host.Image(kEepromMemory)->Get(eeprom + 1), 0x34);
    EXPECT_EQ(host.Image(kProgramMemory)->Get(0x20), 0x34);
    EXPECT_EQ(host.Written(kConfigMemory), 0u);
    std::uint8_t read[2] = {};
    EXPECT_TRUE(plugin->Context().ReadImage(kEepromMemory, eeprom, 2, read));
    EXPECT_EQ(read[0], 0x12);
    EXPECT_EQ(read[1], 0x34);
}

// The engine must not send a block whose bytes the host did not hand over.
TEST_F(ChangeNotification, AnImageThatRefusesAReadIsReported) {
    host.log.Answer("ReadMemory(1)", E_FAIL);
    std::uint8_t read[8] = {};
    EXPECT_FALSE(plugin->Context().ReadImage(kProgramMemory, 0x800, 8, read));
    EXPECT_TRUE(plugin->Context().ReadImage(kEepromMemory, 0, 8, read));
}

class ChangeNotificationProgramOnly : public PluginTest {
protected:
    ChangeNotificationProgramOnly() : PluginTest(Regions::kProgramOnly) {}
};

TEST_F(ChangeNotificationProgramOnly, KindsWithoutAnImageAreSkipped) {
    WriteFile(SettingsFile(), "0");
    ASSERT_EQ(Start(), S_OK);
    const std::uint8_t byte = 0x55;
    plugin->Context().WriteImage(kEepromMemory, 0, 1, &byte);
    EXPECT_EQ(host.Written(kEepromMemory), 0u);
    std::uint8_t read = 0;
    EXPECT_FALSE(plugin->Context().ReadImage(kEepromMemory, 0, 1, &read)) << "no image, nothing read";
    plugin->Context().MarkChanged(2);
    plugin->Context().MarkChanged(0);
    host.log.Clear();
    plugin->Context().ProgressTick();
    EXPECT_THAT(host.log.Matching("NotifyChanged"), ElementsAre("NotifyChanged(1)"));
}

}  // namespace
}  // namespace testhost
