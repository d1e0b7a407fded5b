/*
 * Sets up a pseudo-terminal whose master the tests write to and read from as the far end of a
 * serial line, while the transport opens the slave by path. Bytes sent to the master queue up on
 * the slave, and the waiting helpers let a test hold back until they are there. Child processes
 * supply what one thread cannot: an answer that arrives while the test is blocked in a read, or a
 * body run apart from the test process. Failures come back as return values or descriptors left at
 * -1, so callers have to check them.
 */
#include "tests/transport/pty_pair.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

PtyPair::PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // An early return leaves slave at -1, so ok() is false; the destructor still closes a master
    // that was opened.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name == nullptr) return;
    path = name;
    slave = open(name, O_RDWR | O_NOCTTY);
}

PtyPair::~PtyPair() {
    if (slave >= 0) close(slave);
    // HangUp sets master to -1, so a test that has already hung up does not cause a second close
    // of the same number.
    HangUp();
}

void PtyPair::Send(const std::vector<std::uint8_t>& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A write may take only part of the bytes; the loop goes on from where it stopped.
        const ssize_t n = write(master, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> PtyPair::Receive(std::size_t count, int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
        // The time left is worked out anew each round, so bytes trickling in cannot extend the
        // total wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd wait = {master, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        std::uint8_t buffer[512];
        // Never takes more than was asked for, so later bytes stay for the next call. For a count
        // of 600 the reads are at most 512 and then 88.
        const std::size_t want = std::min(sizeof buffer, count - bytes.size());
        const ssize_t n = read(master, buffer, want);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

bool PtyPair::SlaveReadable(int timeoutMs) const {
    pollfd wait = {slave, POLLIN, 0};
    // A hang-up also wakes poll, so POLLIN itself is checked.
    return poll(&wait, 1, timeoutMs) == 1 && (wait.revents & POLLIN) != 0;
}

bool PtyPair::SlaveHolds(int count, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int waiting = 0;
    // poll only tells that some input waits, not how much, so the queue length is asked for every
    // 2 ms.
    while (ioctl(slave, FIONREAD, &waiting) == 0 && waiting < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return waiting >= count;
}

void PtyPair::HangUp() {
    if (master >= 0) close(master);
    master = -1;
}

LateSender::LateSender(const PtyPair& pty, std::vector<std::uint8_t> bytes, int delayMs) {
    child_ = fork();
    // Both the parent and a failed fork leave here; started() tells them apart.
    if (child_ != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const ssize_t n = write(pty.master, bytes.data(), bytes.size());
    // _exit ends the child without running destructors or exit handlers copied from the test
    // process.
    _exit(n == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
}

LateSender::~LateSender() {
    // Without this check a failed fork would call waitpid(-1), which waits for any child of the
    // process.
    if (child_ <= 0) return;
    int status = 0;
    waitpid(child_, &status, 0);
}

ProgrammerState& PlaceholderState() {
    // Static, so the reference stays valid for every transport built on it.
    alignas(16) static unsigned char storage[16];
    return *reinterpret_cast<ProgrammerState*>(storage);
}

double SecondsQueued() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr) return 0;
    unsigned long long running = 0, queued = 0;
    const int got = std::fscanf(file, "%llu %llu", &running, &queued);
    std::fclose(file);
    // The second field is the time spent in the run queue, in nanoseconds: 2500000000 gives 2.5 s.
    return got == 2 ? static_cast<double>(queued) / 1e9 : 0;
}

int OpenDescriptorCount() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    int count = 0;
    while (readdir(directory) != nullptr) ++count;
    closedir(directory);
    return count;
}

int RunInChild(int (*body)()) {
    const pid_t child = fork();
    if (child == 0) {
        // SIGALRM kills a body that hangs. WIFEXITED is then false and the caller gets -1.
        alarm(10);
        _exit(body());
    }
    if (child < 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
