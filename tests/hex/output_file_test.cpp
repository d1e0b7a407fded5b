// Where an image may be written besides a regular file, on either system: standard output, the
// null device, and the mistakes that can be told before anything is read from a board.
#include "formats/output_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <io.h>
// The Windows runtime has the same descriptor calls under names with an underscore.
#define KN_DUP _dup
#define KN_DUP2 _dup2
#define KN_CLOSE _close
constexpr const char* kNullDevice = "NUL";
#else
#include <unistd.h>
#define KN_DUP dup
#define KN_DUP2 dup2
#define KN_CLOSE close
constexpr const char* kNullDevice = "/dev/null";
#endif

namespace {

namespace fs = std::filesystem;

// A fresh directory that is also the working directory while the test runs.
class OutputFile : public testing::Test {
  protected:
    // The old working directory must be noted before the change, or TearDown could not go back to
    // it.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("output-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    // Leaves the directory before deleting it: Windows refuses to remove a current directory, and
    // later tests need one that exists.
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    // Counts direct entries, including any temporary file a write left behind.
    int Entries() const {
        return static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
    fs::path previous_;
};

TEST_F(OutputFile, StandardOutputTakesTheBytesAsTheyAre) {
    // Bytes a text-mode stream would change: CR LF, a lone LF, ^Z, NUL.
    const std::string bytes("A\r\nB\nC\x1a" "D\0E", 10);
    const std::string captured = (dir_ / "captured").string();
    // Text still buffered for the real output has to go out now, or it would end up in the
    // captured file.
    std::fflush(stdout);
    // Keeps a second descriptor for the real output, since the redirection below closes descriptor
    // 1.
    const int saved = KN_DUP(1);
    std::FILE* file = std::fopen(captured.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    KN_DUP2(fileno(file), 1);
    // The error is kept and checked after the output is restored: a failure reported earlier would
    // be printed into the captured file.
    std::string failure;
    try {
        formats::WriteOutputFile("-", bytes);
    } catch (const formats::OutputError& error) {
        failure = error.what();
    }
    // Pushes out what is still in the buffer while descriptor 1 leads to the file; after the
    // switch it would go to the real output.
    std::fflush(stdout);
    KN_DUP2(saved, 1);
    KN_CLOSE(saved);
    std::fclose(file);
    EXPECT_EQ(failure, "");
    std::ifstream in(captured, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_FALSE(fs::exists(dir_ / "-")) << "a file named - instead of standard output";
}

TEST_F(OutputFile, TheNullDeviceTakesAnImageAndNothingIsLeftBeside) {
    EXPECT_NO_THROW(formats::WriteOutputFile(kNullDevice, ":00000001FF\n"));
    // The test runs inside this directory, so a plain file named after the device or a temporary
    // one would show up.
    EXPECT_EQ(Entries(), 0);
}

// OutputProblem answers with a message instead of throwing, and an empty one means no objection. A
// file that does not exist yet is fine as long as its directory does, and "new.hex" is judged
// against the working directory.
TEST_F(OutputFile, WhatCannotBeWrittenIsToldBeforehand) {
    std::ofstream(dir_ / "plain.hex") << "old\n";
    fs::create_directory(dir_ / "folder");
    const std::string root = dir_.string();
    struct Case {
        std::string path;
        std::string problem;  // empty: writable as far as can be known
    } cases[] = {
        {root + "/missing/x.hex", "cannot write " + root + "/missing/x.hex: no directory " + root +
                                      "/missing"},
        {root + "/plain.hex/x.hex",
         "cannot write " + root + "/plain.hex/x.hex: " + root + "/plain.hex is no directory"},
        {root + "/folder", "cannot write " + root + "/folder: it is a directory"},
        {root + "/plain.hex", ""},
        {root + "/new.hex", ""},
        {"new.hex", ""},
        {kNullDevice, ""},
        {"-", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(formats::OutputProblem(c.path), c.problem) << c.path;
}

TEST_F(OutputFile, AFileIsReplacedWhole) {
    // Longer than what replaces it, so leftover bytes at the end would be noticed.
    std::ofstream(dir_ / "image.hex") << "an older and longer content\n";
    formats::WriteOutputFile((dir_ / "image.hex").string(), "new\n");
    std::ifstream in(dir_ / "image.hex", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n");
    EXPECT_EQ(Entries(), 1);
}

}  // namespace
