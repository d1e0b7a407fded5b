// Where an image may be written besides a regular file, on either system: standard output, the
// null device, and the mistakes that can be told before anything is read from a board.
#include "formats/output_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <io.h>
// The descriptor calls have a leading underscore in the Windows C runtime; these names let one
// test body serve both systems.
#define KN_DUP _dup
#define KN_DUP2 _dup2
#define KN_CLOSE _close
constexpr const char* kNullDevice = "NUL";
#else
#include <fcntl.h>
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
    // The test's name and a clock reading make the directory's name, to keep runs apart. The old
    // working directory must be read before the change, or TearDown would have nowhere to return
    // to.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("output-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    // Leaves the directory before deleting it, since Windows does not remove a directory that is
    // some process's working directory.
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    // Counts what lies directly in the directory, hidden names included; a default-made iterator
    // is the end. The tests use it to notice a temporary left behind.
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
    // Text still buffered for the real standard output must leave now, or it would land in the
    // captured file once descriptor 1 is switched.
    std::fflush(stdout);
    // A second descriptor for the real standard output, needed to bring it back below.
    const int saved = KN_DUP(1);
    std::FILE* file = std::fopen(captured.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    KN_DUP2(fileno(file), 1);
    // The message is only kept here and checked after descriptor 1 is restored; a failure reported
    // in between would be printed into the captured file.
    std::string failure;
    try {
        formats::WriteOutputFile("-", bytes);
    } catch (const formats::OutputError& error) {
        failure = error.what();
    }
    // Must come before the switch back: bytes still buffered in stdout would otherwise go to the
    // real standard output and be missing from the file.
    std::fflush(stdout);
    KN_DUP2(saved, 1);
    KN_CLOSE(saved);
    std::fclose(file);
    EXPECT_EQ(failure, "");
    std::ifstream in(captured, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    // The working directory is dir_, so a "-" taken for a relative file name would appear here.
    EXPECT_FALSE(fs::exists(dir_ / "-")) << "a file named - instead of standard output";
}

#ifndef _WIN32
// /dev/stdout and its kin name the descriptor the shell opened: written through, not replaced,
// so a pipe gets the bytes and a log opened for appending keeps what it held.
TEST_F(OutputFile, StandardOutputByItsNameIsWrittenThrough) {
    const std::string bytes = ":00000001FF\n";
    const std::string log = (dir_ / "log").string();
    // Creates the log, which the open below needs because it passes no O_CREAT. The temporary
    // stream closes at the end of the statement, so the text is in the file by then.
    std::ofstream(log) << "earlier run\n";
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);  // nothing written must not hang the test
    // The pipe's read takes its bytes out, so the second name starts with an empty pipe. With
    // nothing written, the non-blocking read returns -1 and the case yields an empty string.
    const struct {
        const char* name;
        int fd;  // standard output for the case
        std::function<std::string()> received;
    } cases[] = {
        {"a pipe", pipe_ends[1],
         [&] {
             char buffer[64] = {};
             const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
             return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
         }},
        {"a log opened for appending", open(log.c_str(), O_WRONLY | O_APPEND),
         [&] {
             std::ifstream in(log, std::ios::binary);
             return std::string(std::istreambuf_iterator<char>(in), {});
         }},
    };
    // Matched to cases by index: the pipe gets just the new bytes, the log its old line followed
    // by them.
    const std::string expected[] = {bytes, "earlier run\n" + bytes};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_GE(cases[i].fd, 0);
        for (const char* name : {"/dev/stdout", "/proc/self/fd/1"}) {
            // Puts the log back to its one line for each name. This truncates the same file that
            // the open descriptor refers to, and O_APPEND sends the next write to the new end,
            // after the 12 bytes of "earlier run\n".
            if (i == 1) std::ofstream(log) << "earlier run\n";
            std::fflush(stdout);
            const int saved = dup(1);
            dup2(cases[i].fd, 1);
            std::string failure;
            try {
                formats::WriteOutputFile(name, bytes);
            } catch (const formats::OutputError& error) {
                failure = error.what();
            }
            // Restored before the checks below, so that their reports reach the real standard
            // output.
            dup2(saved, 1);
            close(saved);
            EXPECT_EQ(failure, "") << name;
            EXPECT_EQ(cases[i].received(), expected[i]) << name;
        }
        // For the first case this is the pipe's write end, which leaves only the read end to close
        // after the loop.
        close(cases[i].fd);
    }
    close(pipe_ends[0]);
    EXPECT_EQ(Entries(), 1) << "only the log: no temporary left beside it";
}
#endif

TEST_F(OutputFile, TheNullDeviceTakesAnImageAndNothingIsLeftBeside) {
    EXPECT_NO_THROW(formats::WriteOutputFile(kNullDevice, ":00000001FF\n"));
    // The working directory is dir_, so both a temporary and an ordinary file named after the
    // device would be counted.
    EXPECT_EQ(Entries(), 0);
}

TEST_F(OutputFile, WhatCannotBeWrittenIsToldBeforehand) {
    // Serves two rows: as an existing file that may be written, and as a parent that is no
    // directory.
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
    // Compares the full text, which quotes the path as it was given. A bare "new.hex" has no
    // directory part and is looked up in the working directory.
    for (const Case& c : cases) EXPECT_EQ(formats::OutputProblem(c.path), c.problem) << c.path;
}

// The old content has 28 characters and the new one 4, so writing over it without truncating would
// leave a tail that the comparison shows.
TEST_F(OutputFile, AFileIsReplacedWhole) {
    std::ofstream(dir_ / "image.hex") << "an older and longer content\n";
    formats::WriteOutputFile((dir_ / "image.hex").string(), "new\n");
    std::ifstream in(dir_ / "image.hex", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n");
    EXPECT_EQ(Entries(), 1);
}

// A name Windows refuses is known when the output is opened, before anything is read into it.
TEST_F(OutputFile, AnOutputIsOpenedBeforeItsContentIsKnown) {
    const std::string path = (dir_ / "image.hex").string();
    {
        // In a block of its own, so that its destructor has run before the next count.
        formats::PendingOutput output(path);
        EXPECT_EQ(Entries(), 1) << "the temporary is made when the output is opened";
    }
    EXPECT_EQ(Entries(), 0) << "an output dropped unwritten leaves nothing";
    formats::PendingOutput output(path);
    // Commit hands the stream to the function and finishes the file: the content is read back
    // below while output is still in scope, and the count of 1 shows that the temporary is gone by
    // then.
    output.Commit([](std::ostream& out) { out << "new\n"; });
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n");
    EXPECT_EQ(Entries(), 1);
    std::string reason;
    try {
        formats::PendingOutput missing((dir_ / "missing" / "x.hex").string());
    } catch (const formats::OutputError& e) {
        reason = e.what();
    }
    // Only the beginning is fixed, up to the colon after the path; the reason that follows may be
    // any text.
    EXPECT_EQ(reason.rfind("cannot write " + (dir_ / "missing" / "x.hex").string() + ": ", 0), 0u)
        << reason;
}

// The function fails after 100000 bytes have gone into the stream. The old content must survive,
// so the target may not be touched until the new content is complete. EXPECT_THROW accepts types
// derived from runtime_error as well.
TEST_F(OutputFile, AWriteThatFailsLeavesNoTemporaryBehind) {
    std::ofstream(dir_ / "image.hex", std::ios::binary) << "old\n";
    EXPECT_THROW(formats::WriteOutputFile((dir_ / "image.hex").string(),
                                          [](std::ostream& out) {
                                              out << std::string(100000, 'x');
                                              throw std::runtime_error("the image failed");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(Entries(), 1);
    std::ifstream in(dir_ / "image.hex", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\n");
}

// The rows show the rule: the part after the last slash or backslash counts, up to its first dot,
// without blanks at its end and in any case. So "out/com3 .bin" gives "com3 " and then COM3, and
// "prn.tar.gz" gives PRN. A device name as a directory or extension does not count, nor does a
// longer name such as com10. This runs on both systems.
TEST(WindowsDeviceNames, AreKnownWithAnyExtensionAndCase) {
    const struct {
        const char* path;
        const char* device;  // empty: a file's name
    } cases[] = {
        {"aux.hex", "AUX"},     {"NUL.hex", "NUL"},        {"com1.hex", "COM1"},
        {"Con", "CON"},         {"prn.tar.gz", "PRN"},     {"lpt9.s19", "LPT9"},
        {"C:\\work\\aux.hex", "AUX"}, {"out/com3 .bin", "COM3"},   {"conin$.hex", "CONIN$"},
        {"nul.", "NUL"},        {"com0.hex", "COM0"},
        {"console.hex", ""},    {"com10.hex", ""},         {"auxiliary.hex", ""},
        {"aux\\board.hex", ""}, {"lpt.hex", ""},           {"board.aux", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::WindowsDeviceName(c.path), c.device) << c.path;
}

#ifdef _WIN32
// Only the bare name NUL, in either case, counts as meant; "nul.hex" is refused like the other
// devices, although Windows would take it for the null device too.
TEST_F(OutputFile, WindowsDevicesAreRefusedUnlessNulIsMeant) {
    for (const char* name : {"aux.hex", "nul.hex", "com1.hex", "con.hex", "lpt1", "prn.s19"}) {
        const std::string problem = formats::OutputProblem(name);
        EXPECT_NE(problem.find("is a device of Windows, not a file"), std::string::npos)
            << name << ": " << problem;
    }
    EXPECT_EQ(formats::OutputProblem("NUL"), "");
    EXPECT_EQ(formats::OutputProblem("nul"), "");
}

TEST_F(OutputFile, ANameWindowsRefusesIsToldWithTheSystemsReason) {
    for (const char* name : {"bad<name>.hex", "board.hex\""}) {
        std::string reason;
        try {
            formats::PendingOutput output(name);
        } catch (const formats::OutputError& e) {
            reason = e.what();
        }
        EXPECT_EQ(reason.rfind(std::string("cannot write ") + name + ": ", 0), 0u) << reason;
        // Something must follow the colon: for "bad<name>.hex" the fixed part is 13 + 13 + 2 = 28
        // characters, so the message has to be longer than that.
        EXPECT_GT(reason.size(), std::string("cannot write ").size() + strlen(name) + 2) << reason;
        // Told beforehand too, for the outputs written only at the end (--json).
        EXPECT_EQ(formats::OutputProblem(name), reason);
    }
    EXPECT_EQ(formats::OutputProblem("fine.hex"), "");
    EXPECT_EQ(Entries(), 0) << "the probe leaves nothing behind";
}
#endif

}  // namespace
