/*
 * Runs the board simulator as a child process, learns its port from the first line it prints, and
 * collects its memories from the dump file once it has ended. The log, the dump and the child's
 * error output share one temporary directory. The destructor therefore stops the child first and
 * removes the directory afterwards.
 */
#include "tests/lifecycle/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "formats/intel_hex.h"

namespace soak {

SimProcess::SimProcess(const std::vector<std::string>& arguments) {
    char name[] = "/tmp/knsoak-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory = name;
    log = directory + "/board.log";
    dump = directory + "/board.hex";
    std::vector<std::string> command = {
        KNQP_SIM_PATH, "--device", "KV176-32K", "--database", KN_SOURCE_DIR "/data/devices.toml",
        "--log",       log,        "--dump",    dump};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of command, which must stay unchanged until the child
    // has called execv.
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string errors = directory + "/stderr";

    int pipeFds[2];
    // Both ends close themselves at exec; the copy dup2 makes on descriptor 1 does not inherit the
    // flag and stays open as the child's output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
        // A board must not outlive a test that died.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would come; a changed parent id
        // reveals that.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipeFds[1], 1);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    output = pipeFds[0];
    if (pid < 0) throw std::runtime_error("fork failed");

    // The first line is the port; wait for it a bounded time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port.empty() || port.back() != '\n') {
        pollfd ready{output, POLLIN, 0};
        // The poll wakes at least every 200 ms, so the deadline is noticed even when the child
        // prints nothing.
        if (std::chrono::steady_clock::now() > end || ::poll(&ready, 1, 200) < 0) break;
        char c;
        if ((ready.revents & (POLLIN | POLLHUP)) == 0) continue;
        if (::read(output, &c, 1) != 1) break;
        port += c;
    }
    // A port is an absolute path such as /dev/pts/3. A throwing constructor runs no destructor, so
    // Stop is called by hand, and the directory stays for the error file named in the message.
    if (port.empty() || port.back() != '\n' || port[0] != '/') {
        Stop();
        throw std::runtime_error("knqp-sim did not start; see " + errors);
    }
    port.pop_back();
}

SimProcess::~SimProcess() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

int SimProcess::PacketsReceived() const {
    std::ifstream in(log);
    int packets = 0;
    for (std::string line; std::getline(in, line);) {
        // Incoming packets the board did not take are logged with the reason.
        if (line.find(" > 0F 0F") == std::string::npos) continue;
        if (line.find("wrong checksum") != std::string::npos ||
            line.find("longer than") != std::string::npos ||
            line.find("cut short") != std::string::npos) {
            continue;
        }
        ++packets;
    }
    return packets;
}

std::map<std::uint32_t, std::uint8_t> SimProcess::Stop() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        // WNOHANG returns 0 while the child is running, so it gets ten seconds to end by itself
        // before it is killed.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            ::usleep(2000);
        }
        // Makes a further Stop skip the signal and just read the dump again.
        pid = -1;
    }
    if (output >= 0) ::close(output);
    output = -1;
    if (!std::filesystem::exists(dump)) return {};
    return formats::ReadIntelHex(dump).Bytes();
}

}  // namespace soak
