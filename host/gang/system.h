// What a gang needs of the system: worker processes with their output on pipes, a way to ask one
// to stop that it handles in order, the user's Ctrl-C, and a few facts about the terminal and the
// ports. host/gang/posix/ and host/gang/win32/ implement it; the rest of the gang is the same on
// both.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace knqp {

enum WorkerStream { kWorkerOut, kWorkerErr, kWorkerReport, kWorkerStreams };

// In a worker's arguments, where the system writes the channel it gives the worker (the
// descriptor or handles of its progress report and stop request).
constexpr const char* kChannelMark = "@CHANNEL@";

// Bytes of one worker's stream, or the stream's end.
struct WorkerOutput {
    std::size_t worker = 0;
    int stream = kWorkerOut;
    std::string bytes;
    bool closed = false;
};

struct WorkerExit {
    int status = -1;     // the exit status; -1 when the worker was ended from outside
    std::string ending;  // then how, e.g. "ended by signal Killed"
};

class WorkerProcesses {
  public:
    // Catches the user's stop requests until destroyed.
    static std::unique_ptr<WorkerProcesses> Create(std::string* error);
    virtual ~WorkerProcesses() = default;

    // Starts the next worker (numbered from 0 in the order of the calls) from the running
    // executable; its standard input is empty. False with a message, the worker then not
    // running but still numbered.
    virtual bool Start(const std::vector<std::string>& arguments, std::string* error) = 0;
    // Waits up to `wait` for output of any worker or a stop request, and adds what came.
    virtual void Wait(std::chrono::milliseconds wait, std::vector<WorkerOutput>* got) = 0;
    // A stop request of the user since the last call (the signal's number), or 0.
    virtual int TakeInterruption() = 0;
    // Waits until `until` or the user's next stop request, whose number it returns (0: none).
    virtual int Pause(std::chrono::steady_clock::time_point until) = 0;
    // Stops reading a worker's streams; what they still give is dropped.
    virtual void CloseStreams(std::size_t worker) = 0;
    // True once the worker has ended, with how.
    virtual bool Ended(std::size_t worker, WorkerExit* exit) = 0;
    // The stop the worker handles in order, as after Ctrl-C.
    virtual void AskToStop(std::size_t worker) = 0;
    virtual void Kill(std::size_t worker) = 0;
};

bool StandardOutputIsTerminal();
// A pipe (or socket): a log being written, or a program that may show it on the terminal.
bool StandardOutputIsPipe();
bool StandardErrorIsTerminal();
int TerminalColumns();

// Equal for two names of one port (a link to it, a mapped COM name).
std::string PortIdentity(const std::string& path);

// In a worker: opens the channel its gang gave it, and has the gang's stop request stop the
// worker as Ctrl-C would. Returns what sends one line to the gang there (false when the channel
// broke); none, with a message, for a channel that is not one.
std::function<bool(const std::string&)> OpenGangChannel(const std::string& channel,
                                                        std::string* error);

}  // namespace knqp
