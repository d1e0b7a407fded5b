// The port choice in "KNBootLdrport.txt" beside the module, over the Windows file system: the
// module's directory from its Windows file name, the file in text mode, a read-only file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "plugin/boot_loader_intef.h"

namespace {

// Binary mode keeps line ends as they are on disk, so a stray "\r\n" would fail a comparison with
// "2". A file that cannot be opened reads as an empty string, which differs from each content
// expected here.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the file is complete and unlocked
// before the plug-in opens it. Binary mode writes "2\r\n" as exactly three bytes.
void WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
        // GetTempPathA ends its result with a backslash, so none is added. The process id keeps
        // simultaneous runs apart.
        directory = std::string(temp) + "kn settings " + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        file = directory + "\\KNBootLdrport.txt";
        // A read-only file cannot be deleted, so the attribute is cleared first. Both results are
        // ignored because the file is normally absent.
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
        // The override has to be in place before ComputeModuleDirectory runs, or the settings
        // would go beside the test program.
        plugin.moduleDirectoryOverride = directory.c_str();
        plugin.ComputeModuleDirectory();
        plugin.state = std::make_unique<ProgrammerState>(nullptr);
    }
    void TearDown() override {
        plugin.state.reset();
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
        RemoveDirectoryA(directory.c_str());
    }

    std::string directory;
    std::string file;
    BootLoaderIntef plugin;
};

TEST(ModuleDirectory, IsTheFolderOfTheModuleWithoutTheTrailingBackslash) {
    // Linked into this program, the module is the program itself.
    char program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    std::string expected(program);
    // Cuts from the last backslash on: "C:\t\a.exe" becomes "C:\t".
    expected.erase(expected.rfind('\\'));
    BootLoaderIntef plugin;
    plugin.ComputeModuleDirectory();
    EXPECT_EQ(std::string(plugin.portSettings.Directory()), expected);
}

TEST_F(SettingsFile, AMissingFileChoosesCom1AndIsCreatedWithTheDigit0) {
    EXPECT_EQ(plugin.ReadPortSetting(), 0);
    EXPECT_EQ(plugin.state->usbMode, 1);
    EXPECT_EQ(ReadWhole(file), "0");
}

TEST_F(SettingsFile, ReadsTheStoredChoice) {
    WriteWhole(file, "4");
    EXPECT_EQ(plugin.ReadPortSetting(), 4);
    EXPECT_EQ(plugin.state->usbMode, 1);
    plugin.state->usbMode = 0;
    // The line end after the digit must not disturb the choice, and reading must leave a usbMode
    // of 0 alone.
    WriteWhole(file, "2\r\n");
    EXPECT_EQ(plugin.ReadPortSetting(), 2);
    EXPECT_EQ(plugin.state->usbMode, 0);
}

TEST_F(SettingsFile, IsWrittenAsOneDigitWithoutLineEnd) {
    plugin.state->comPortIndex = 2;
    plugin.WritePortSetting();
    EXPECT_EQ(ReadWhole(file), "2");
}

// A file that cannot be written is left as it is; the choice still holds in memory.
TEST_F(SettingsFile, AReadOnlyFileIsLeftAsItIs) {
    WriteWhole(file, "1");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    // Opens for writing without writing anything, to learn whether the attribute is enforced for
    // this user.
    HANDLE probe = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "this system writes read-only files all the same (Wine run by root)";
    }
    plugin.state->comPortIndex = 3;
    plugin.WritePortSetting();
    EXPECT_EQ(ReadWhole(file), "1");
    EXPECT_EQ(plugin.state->comPortIndex, 3);
}

TEST_F(SettingsFile, AFileHeldByAnotherProgramIsLeftAsItIs) {
    WriteWhole(file, "1");
    // Share mode 0 refuses further opens, even from this process, until the handle is closed.
    // ReadWhole therefore has to come after CloseHandle, or it would return an empty string.
    HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    plugin.state->comPortIndex = 3;
    plugin.WritePortSetting();
    CloseHandle(held);
    EXPECT_EQ(ReadWhole(file), "1");
    EXPECT_EQ(plugin.state->comPortIndex, 3);
}

}  // namespace
