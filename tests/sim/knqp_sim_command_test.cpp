// The knqp-sim command: first line, link, HEX in and out, signals, and its usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "formats/intel_hex.h"
#include "line_peer.h"
#include "scratch_dir.h"

namespace simtest {
namespace {

// Plain values with no destructor: the test that spawns a child must reap `pid` through Wait and
// close both read ends itself.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts the simulator with its standard output and error each on a pipe of their own, so a test
// can tell the port line from the error messages.
Child Spawn(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KNQP_SIM_PATH);
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv;
        // The pointers lead into `arguments`, so its strings must stay untouched until execv,
        // which also needs the closing null pointer.
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and 127 matches neither status the tests expect (0 or 2).
        _exit(127);
    }
    // The parent must give up its write ends, or a read would never see end-of-file after the
    // child exits and ReadUntil would run to its time-out.
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

// With `firstLine` it stops at the newline and drops it; otherwise it collects until end-of-file.
// On a time-out it returns what has come so far, which may be an empty string.
std::string ReadUntil(int fd, std::chrono::milliseconds timeout, bool firstLine) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    char c = 0;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Short waits let the loop look at the deadline again while the child is silent. A closed
        // pipe also wakes poll, and the read after it then returns 0 and ends the loop.
        if (poll(&p, 1, 50) <= 0) continue;
        // One byte at a time, so nothing after the newline is taken from the pipe and lost to a
        // later call.
        if (read(fd, &c, 1) != 1) break;
        if (firstLine && c == '\n') break;
        text += c;
    }
    return text;
}

// The exit status, or -1 when the child has not ended within the time.
int Wait(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // WNOHANG keeps the deadline in force. A child ended by a signal yields 128, which cannot
        // pass for the 0 or 2 the tests ask for.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        usleep(10000);
    }
    // A child that overstays is killed and reaped, so that it does not outlive the test.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

class Command : public ScratchDirTest {
  protected:
    Command() : ScratchDirTest("simcmd-") {}
};

TEST_F(Command, ServesThroughItsLinkAndDumpsAtTheEnd) {
    // The record puts 01 02 03 04 at address 0x200. The temporary stream closes at the end of the
    // statement, so the file is complete before the child starts.
    std::ofstream(Path("in.hex")) << ":0402000001020304F0\n:00000001FF\n";
    Child child =
        Spawn({"--device", "KV176-32K", "--database", KN_SOURCE_DIR "/data/devices.toml", "--link",
               Path("port"), "--load", Path("in.hex"), "--dump", Path("out.hex"), "--log",
               Path("traffic.log"), "--fault", "bad-checksum:2"});
    // Waiting for this line is what synchronises the test with the child: the link is inspected
    // right after it and must exist by then.
    const std::string port = ReadUntil(child.out, 30s, true);
    ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port << ReadUntil(child.err, 1s, false);
    EXPECT_EQ(std::filesystem::read_symlink(Path("port")).string(), port);
    {
        LinePeer line(Path("port"));
        EXPECT_EQ(Hex(line.Exchange({0x00, 0x02})), "0F 0F 00 02 01 00 0A F3 04");
    }
    {
        LinePeer line(Path("port"));  // reopened, as the programmer does for each operation
        // Fault `bad-checksum:2` spoils the second answer: F2 instead of the right F3. The count
        // therefore runs on when the port is closed and reopened.
        EXPECT_EQ(Hex(line.Exchange({0x00, 0x02})), "0F 0F 00 02 01 00 0A F2 04");
        // The third answer is correct again, so the fault struck only once.
        EXPECT_EQ(Hex(line.Exchange({0x02, 0x01, 0x00, 0x03, 0x00, 0xAB, 0xCD, 0, 0, 0, 0, 0, 0})),
                  "0F 0F 02 FE 04");
    }
    kill(child.pid, SIGTERM);
    // The dump and the log are read only after the child has ended, when both must be complete.
    EXPECT_EQ(Wait(child.pid, 30s), 0) << ReadUntil(child.err, 1s, false);
    EXPECT_FALSE(std::filesystem::exists(Path("port")));
    const auto dumped = formats::ReadIntelHex(Path("out.hex")).Bytes();
    EXPECT_EQ(dumped.at(0x200), 0x01);
    EXPECT_EQ(dumped.at(0x203), 0x04);
    EXPECT_EQ(dumped.at(0x300), 0xCD);  // the firmware swapped the pair back
    EXPECT_EQ(dumped.at(0x301), 0xAB);
    std::ifstream log(Path("traffic.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("> 0F 0F 00 02 FE 04"), std::string::npos) << text;
    EXPECT_NE(text.find("< 0F 0F 00 02 01 00 0A F2 04  # wrong checksum (fault)"),
              std::string::npos)
        << text;
    close(child.out);
    close(child.err);
}

TEST_F(Command, UsageErrorsExitWithTwoAndSayWhy) {
    const std::string database = KN_SOURCE_DIR "/data/devices.toml";
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--device", "NO-SUCH-DEVICE", "--database", database}, "unknown device 'NO-SUCH-DEVICE'"},
        {{"--device", "KV176-32K", "--database", database, "--fault", "drop-byte:0"},
         "fault 'drop-byte:0'"},
        {{"--device", "KV176-32K", "--database", Path("none.toml")}, "none.toml"},
        {{"--device", "KV176-32K", "--database", database, "--load", Path("none.hex")}, "none.hex"},
        {{"--device", "KV176-32K", "--database", database, "--firmware-version", "1.0"},
         "--firmware-version '1.0'"},
        // A flash time at or beyond the programmer's time-out is a board that never answers
        // in time: its answer cannot come within the time-out of the read that waits for it.
        {{"--device", "KV176-32K", "--database", database, "--erase-ms", "3500"}, "--erase-ms"},
        {{"--device", "KV176-32K", "--database", database, "--config-ms", "3500.0"}, "--config-ms"},
        {{"--device", "KV176-32K", "--database", database, "--erase-ms", "3501"}, "--erase-ms"},
        {{"--device", "KV176-32K", "--database", database, "--eeprom-ms", "4000"}, "--eeprom-ms"},
    };
    for (const Case& c : cases) {
        Child child = Spawn(c.arguments);
        EXPECT_EQ(Wait(child.pid, 30s), 2) << c.message;
        EXPECT_NE(ReadUntil(child.err, 30s, false).find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(ReadUntil(child.out, 30s, false), "") << c.message;
        close(child.out);
        close(child.err);
    }
}

TEST_F(Command, HelpStatesTheFaultsAndTheTimingDefaults) {
    Child child = Spawn({"--help"});
    const std::string help = ReadUntil(child.out, 30s, false);
    EXPECT_EQ(Wait(child.pid, 30s), 0);
    for (const char* text : {"--device", "--baud", "--latency", "erase row 2 ms", "drop-byte:N",
                             "hangup-after:N", "late:N[:MS]", "--echo-ack", "below 3500", "empty-answer:N",
                             "empty-ack:N",
                             "dup-answer:N", "wrong-address:N", "trickle:N:MS",
                             "slow:N:MS"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    close(child.out);
    close(child.err);
}

}  // namespace
}  // namespace simtest
