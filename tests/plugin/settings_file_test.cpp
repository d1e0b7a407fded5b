// The port choice kept in "KNBootLdrport.txt" from one run of the host to the next.
#include <gtest/gtest.h>

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "plugin/posix/settings_path.h"
#include "plugin_fixture.h"

namespace testhost {
namespace {

// `index` and `usbMode` are the values expected after the start. In this table usbMode is 1
// exactly where the index is 4.
struct FileCase {
    const char* name;
    std::string content;
    int index;
    int usbMode;
};

// PluginTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class PortSetting : public PluginTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PortSetting, ReadsOneHexadecimalNumberWithinTheChoices) {
    WriteFile(SettingsFile(), GetParam().content);
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(plugin->Context().State()->comPortIndex, GetParam().index);
    EXPECT_EQ(plugin->Context().State()->usbMode, GetParam().usbMode);
    // An existing file is read silently and left as it is.
    EXPECT_TRUE(host.log.Writes().empty());
    EXPECT_EQ(ReadFile(SettingsFile()), GetParam().content);
}

// Leading blanks, a 0x or 0X prefix and a trailing newline are accepted. "7" and "ff" are valid
// hexadecimal but outside the choices, so they give 0, as do a negative number and an empty file.
// "COM2" ends at 0 too, although its first letter is a hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    Files, PortSetting,
    ::testing::Values(FileCase{"Usb", "4", 4, 1}, FileCase{"Com3", "2", 2, 0},
                      FileCase{"Seven", "7", 0, 0}, FileCase{"Ff", "ff", 0, 0},
                      FileCase{"MinusOne", "-1", 0, 0}, FileCase{"LeadingBlank", " 3", 3, 0},
                      FileCase{"Prefixed", "0x3", 3, 0}, FileCase{"UpperCase", "0X4\n", 4, 1},
                      FileCase{"NotANumber", "COM2", 0, 0}, FileCase{"Empty", "", 0, 0}),
    [](const auto& test) { return std::string(test.param.name); });

class SettingsFileTest : public PluginTest {};

TEST_F(SettingsFileTest, FirstRunSaysSoChoosesCom1AndCreatesTheFile) {
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(plugin->Context().State()->comPortIndex, 0);
    EXPECT_EQ(plugin->Context().State()->usbMode, 1);
    EXPECT_EQ(ReadFile(SettingsFile()), "0");
    const auto writes = host.log.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0],
              "\n\nNo previous communications information was found. Communications\nwill be "
              "set to COM1. Use the Communications\ntab under Programmer Settings to select a "
              "different port.\nPlease read 'Vantrel: A FLASH Bootloader for Veyra16 \nand "
              "Veyra18 Devices' for setup information.");
}

TEST_F(SettingsFileTest, WrittenAsOneLowerCaseDigitWithoutLineEnd) {
    WriteFile(SettingsFile(), "0");
    ASSERT_EQ(Start(), S_OK);
    plugin->Context().State()->comPortIndex = 2;
    plugin->Pages().WritePortSetting();
    EXPECT_EQ(ReadFile(SettingsFile()), "2");
    plugin->Context().State()->comPortIndex = 4;
    plugin->Shutdown();
    shutDown = true;
    EXPECT_EQ(ReadFile(SettingsFile()), "4");
}

// The choice holds in memory; the output tab says at once that it was not kept, and where.
TEST_F(SettingsFileTest, AnUnwritableFileIsSaidAndTheChoiceHoldsInMemory) {
    WriteFile(SettingsFile(), "1");
    ASSERT_EQ(Start(), S_OK);
    // A directory in the file's place cannot be opened for writing.
    ASSERT_EQ(std::remove(SettingsFile().c_str()), 0);
    ASSERT_EQ(::mkdir(SettingsFile().c_str(), 0700), 0);
    plugin->Context().State()->comPortIndex = 3;
    host.log.ClearWrites();
    plugin->Pages().WritePortSetting();
    EXPECT_EQ(plugin->Context().State()->comPortIndex, 3);
    const auto writes = host.log.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "\nThe chosen port could not be kept: " + SettingsFile() +
                             " cannot be written (Is a directory). COM4 holds until the "
                             "plug-in is closed.");
    // Closing says nothing more: the user was told when the port was chosen.
    host.log.ClearWrites();
    plugin->Shutdown();
    shutDown = true;
    EXPECT_TRUE(host.log.Writes().empty());
    ::rmdir(SettingsFile().c_str());
}

TEST(SettingsPath, BesideTheModuleWhenWritableElsePerUser) {
    TemporaryDirectory module, config;
    EXPECT_EQ(SettingsFilePath(module.path().c_str(), true), module.File("KNBootLdrport.txt"));

    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because a later setenv may invalidate the pointer from getenv. After
    // that, `saved` serves only to tell an unset variable from an empty one.
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string missing = module.File("not-there");
    // With false as second argument the path is only worked out and no directory is made. The call
    // with true further down creates "knqp".
    EXPECT_EQ(SettingsFilePath(missing.c_str(), false), config.File("knqp/KNBootLdrport.txt"));
    EXPECT_FALSE(FileExists(config.File("knqp")));
    EXPECT_EQ(SettingsFilePath("", true), config.File("knqp/KNBootLdrport.txt"));
    EXPECT_TRUE(FileExists(config.File("knqp")));

    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is passed over in favour of .config in the home directory. The
    // call passes false, so nothing is created in the real home of whoever runs the test.
    if (home != nullptr && home[0] == '/') {
        EXPECT_EQ(SettingsFilePath(missing.c_str(), false),
                  std::string(home) + "/.config/knqp/KNBootLdrport.txt");
    }
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

// A packaged plug-in under /usr never writes beside itself, even where it could (as the superuser).
TEST(SettingsPath, NothingIsWrittenUnderUsr) {
    TemporaryDirectory config;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // For a module under /usr the third argument decides: true gives the directory under /var/lib,
    // false the per-user one. /usr/local counts as under /usr too.
    EXPECT_EQ(SettingsFilePathFor("/usr/lib/knqp", false, true), "/var/lib/knqp/KNBootLdrport.txt");
    EXPECT_EQ(SettingsFilePathFor("/usr/lib/knqp", false, false),
              config.File("knqp/KNBootLdrport.txt"));
    EXPECT_EQ(SettingsFilePathFor("/usr/local/lib/knqp", false, false),
              config.File("knqp/KNBootLdrport.txt"));
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(ModuleDirectory, IsTheDirectoryOfTheLoadedModule) {
    // Linked into this program, the module is the program itself.
    char program[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", program, sizeof(program) - 1), 0);
    PortSettings settings;
    settings.Locate(nullptr);
    EXPECT_STREQ(settings.Directory(), ::dirname(program));
}

}  // namespace
}  // namespace testhost
