// The port choice in "KNBootLdrport.txt" beside the module, over the Windows file system: the
// module's directory from its Windows file name, the file in text mode, a read-only file, the
// user's own folder when the module's cannot be written, a folder named in another script.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "device/programmer_state.h"
#include "plugin/port_settings.h"
#include "tests/support/recording_host.h"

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
        directory = std::string(temp) + "kn settings " + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(directory.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        file = directory + "\\KNBootLdrport.txt";
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
        settings.Locate(directory.c_str());
        state = std::make_unique<ProgrammerState>(nullptr);
    }
    void TearDown() override {
        state.reset();
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
        RemoveDirectoryA(directory.c_str());
    }

    std::string directory;
    std::string file;
    PortSettings settings;
    std::unique_ptr<ProgrammerState> state;
    testing_support::RecordingHost output;
};

TEST(ModuleDirectory, IsTheFolderOfTheModuleWithoutTheTrailingBackslash) {
    // Linked into this program, the module is the program itself.
    char program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    std::string expected(program);
    expected.erase(expected.rfind('\\'));
    PortSettings settings;
    settings.Locate(nullptr);
    EXPECT_EQ(std::string(settings.Directory()), expected);
}

TEST_F(SettingsFile, AMissingFileChoosesCom1AndIsCreatedWithTheDigit0) {
    EXPECT_EQ(ReadPortChoice(settings, *state, output), 0);
    EXPECT_EQ(state->usbMode, 1);
    EXPECT_EQ(ReadWhole(file), "0");
}

TEST_F(SettingsFile, ReadsTheStoredChoice) {
    WriteWhole(file, "4");
    EXPECT_EQ(ReadPortChoice(settings, *state, output), 4);
    EXPECT_EQ(state->usbMode, 1);
    state->usbMode = 0;
    WriteWhole(file, "2\r\n");
    EXPECT_EQ(ReadPortChoice(settings, *state, output), 2);
    EXPECT_EQ(state->usbMode, 0);
}

TEST_F(SettingsFile, IsWrittenAsOneDigitWithoutLineEnd) {
    state->comPortIndex = 2;
    WritePortChoice(settings, *state, output);
    EXPECT_EQ(ReadWhole(file), "2");
}

// A file that cannot be written is left as it is; the choice still holds in memory.
TEST_F(SettingsFile, AReadOnlyFileIsLeftAsItIs) {
    WriteWhole(file, "1");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE probe = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "this system writes read-only files all the same (Wine run by root)";
    }
    state->comPortIndex = 3;
    WritePortChoice(settings, *state, output);
    EXPECT_EQ(ReadWhole(file), "1");
    EXPECT_EQ(state->comPortIndex, 3);
}

TEST_F(SettingsFile, AFileHeldByAnotherProgramIsLeftAsItIs) {
    WriteWhole(file, "1");
    HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    state->comPortIndex = 3;
    WritePortChoice(settings, *state, output);
    CloseHandle(held);
    EXPECT_EQ(ReadWhole(file), "1");
    EXPECT_EQ(state->comPortIndex, 3);
}

// The user's local application data folder of these tests, set in the environment as the
// system sets it.
class UserFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        const std::wstring id = std::to_wstring(GetCurrentProcessId());
        local = std::wstring(temp) + L"kn local " + id;
        ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        char saved[MAX_PATH + 1] = {};
        if (GetEnvironmentVariableA("LOCALAPPDATA", saved, sizeof saved) > 0) savedLocal = saved;
        ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
        kept = local + L"\\KNBootloader\\KNBootLdrport.txt";
    }
    void TearDown() override {
        DeleteFileW(kept.c_str());
        RemoveDirectoryW((local + L"\\KNBootloader").c_str());
        RemoveDirectoryW(local.c_str());
        SetEnvironmentVariableA("LOCALAPPDATA", savedLocal.empty() ? nullptr : savedLocal.c_str());
    }
    static std::string ReadWide(const std::wstring& path) {
        std::FILE* file = _wfopen(path.c_str(), L"rb");
        if (file == nullptr) return "(none)";
        char buffer[16] = {};
        const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
        std::fclose(file);
        return std::string(buffer, size);
    }

    std::wstring local;
    std::wstring kept;
    std::string savedLocal;
    testing_support::RecordingHost output;
};

// A module folder that cannot be written (no such folder here) keeps the choice in the user's
// folder, where the next run finds it.
TEST_F(UserFolder, KeepsTheChoiceOfAModuleWhoseFolderCannotBeWritten) {
    const char unwritable[] = "C:\\no such folder of knqp";
    {
        PortSettings settings;
        settings.Locate(unwritable);
        ProgrammerState state(nullptr);
        EXPECT_EQ(ReadPortChoice(settings, state, output), 0);
        EXPECT_EQ(ReadWide(kept), "0");
        state.comPortIndex = 2;
        WritePortChoice(settings, state, output);
        EXPECT_EQ(ReadWide(kept), "2");
    }
    PortSettings next;
    next.Locate(unwritable);
    ProgrammerState state(nullptr);
    EXPECT_EQ(ReadPortChoice(next, state, output), 2);
}

// A folder named in Cyrillic, whatever the system's code page: the file is found and kept there.
TEST_F(UserFolder, AModuleFolderNamedInAnotherScriptKeepsTheChoiceThere) {
    const std::wstring folder = local + L"\\\u041f\u0440\u043e\u0435\u043a\u0442";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring file = folder + L"\\KNBootLdrport.txt";
    std::FILE* out = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("3", out);
    std::fclose(out);
    // The folder's name as UTF-8, the plug-in's text for paths.
    char utf8[MAX_PATH * 3] = {};
    ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, utf8, sizeof utf8, nullptr,
                                  nullptr), 0);
    PortSettings settings;
    settings.Locate(utf8);
    ProgrammerState state(nullptr);
    EXPECT_EQ(ReadPortChoice(settings, state, output), 3);
    state.comPortIndex = 1;
    WritePortChoice(settings, state, output);
    EXPECT_EQ(ReadWide(file), "1");
    EXPECT_EQ(ReadWide(kept), "(none)");
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
