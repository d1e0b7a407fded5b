// A pseudo-terminal pair: the transport opens the slave by its path, the test plays the target
// on the master.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ProgrammerState;

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master >= 0 && slave >= 0; }
    // Sends bytes to the transport's side of the line.
    void Send(const std::vector<std::uint8_t>& bytes) const;
    // What the transport wrote: up to `count` bytes, waiting at most `timeoutMs` for them.
    std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs) const;
    // True when input waits on the transport's side within `timeoutMs`.
    bool SlaveReadable(int timeoutMs) const;
    // True once `count` bytes wait on the transport's side, within `timeoutMs`.
    bool SlaveHolds(int count, int timeoutMs) const;
    // Closes the master: the transport's side sees the line hang up.
    void HangUp();

    int master = -1;
    // Held open by the test, so the line stays up between the transport's opens and its
    // settings can be read back.
    int slave = -1;
    std::string path;
};

// Plays a target that answers late: a child process writes `bytes` to the master after
// `delayMs`, while the test waits on the transport's side. The destructor waits for the child.
class LateSender {
public:
    LateSender(const PtyPair& pty, std::vector<std::uint8_t> bytes, int delayMs);
    ~LateSender();
    LateSender(const LateSender&) = delete;
    LateSender& operator=(const LateSender&) = delete;

    bool started() const { return child_ > 0; }

private:
    int child_ = -1;
};

// The transport keeps no state block; it is given storage of no particular type.
ProgrammerState& PlaceholderState();

// Seconds this thread has spent ready to run but waiting for a processor: what a busy machine
// adds to the time a wait takes. 0 where the kernel does not say.
double SecondsQueued();

// A read time-out no test waits out: a read that returns before it did not wait for it.
constexpr std::uint32_t kLongReadTimeout = 120000;

// Number of open descriptors of this process.
int OpenDescriptorCount();

// Runs `body` in a child process (killed after 10 s) and returns its exit status, -1 if it died.
int RunInChild(int (*body)());
