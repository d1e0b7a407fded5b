// The gang on POSIX: workers by posix_spawn of /proc/self/exe, their pipes read with poll, the
// stop as SIGTERM, and the user's signals through a pipe of their own.
#include "host/gang/system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>


extern char** environ;

namespace knqp {
namespace {

// The descriptor on which a worker finds its progress report.
constexpr int kReportFd = 3;

// Outside the class because a signal handler receives nothing but the signal's number. Once made,
// the pipe stays open for the life of the process, and a later Install uses it again.
int signalPipe[2] = {-1, -1};

// Does no more than write, which is allowed inside a signal handler; the number is read back later
// by TakeSignals. The signals caught here have numbers that fit in one byte.
void OnSignal(int number) {
    unsigned char byte = static_cast<unsigned char>(number);
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
}

// Above the descriptors a worker is given, so that its dup2 never meets one of ours.
int Above(int fd) {
    if (fd > kReportFd) return fd;
    // Takes the lowest free descriptor from 4 up, so a pipe end that landed on 3 moves to 4 or
    // higher and stays close-on-exec.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, kReportFd + 1);
    close(fd);
    return moved;
}

// Close-on-exec keeps a worker from inheriting the pipe ends of other workers. A write end held
// open by another worker would delay the end of stream until that one exited too.
bool MakePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    ends[0] = Above(ends[0]);
    ends[1] = Above(ends[1]);
    return ends[0] >= 0 && ends[1] >= 0;
}

// A pid of -1 means not started or already reaped, and a descriptor of -1 means closed; the
// methods below test for both.
struct Process {
    pid_t pid = -1;
    std::array<int, kWorkerStreams> fds{{-1, -1, -1}};
};

constexpr int kEndings[] = {SIGINT, SIGTERM, SIGHUP};

// Worker k is processes_[k]. Signals and worker output both arrive through descriptors, so one
// poll in Wait covers them, and all state except the signal pipe is touched outside the handler.
class PosixProcesses final : public WorkerProcesses {
  public:
    bool Install(std::string* error) {
        if (signalPipe[0] < 0) {
            if (!MakePipe(signalPipe)) {
                *error = "cannot make a pipe";
                return false;
            }
            // With both ends non-blocking, the handler cannot hang on a full pipe, and the loop in
            // TakeSignals ends when the pipe is empty.
            for (int fd : signalPipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // The previous handlers are kept in the order of kEndings, which the destructor follows to
        // put them back.
        for (int k = 0; k < 3; ++k) sigaction(kEndings[k], &action, &previous_[k]);
        signal(SIGPIPE, SIG_IGN);
        return true;
    }

    ~PosixProcesses() override {
        for (Process& p : processes_) {
            for (int fd : p.fds) {
                if (fd >= 0) close(fd);
            }
        }
        for (int k = 0; k < 3; ++k) sigaction(kEndings[k], &previous_[k], nullptr);
    }

    bool Start(const std::vector<std::string>& arguments, std::string* error) override {
        // Added before anything can fail, so a worker that does not start still takes its number.
        // The reference below holds until the next Start, which may move the vector's elements.
        processes_.emplace_back();
        Process& process = processes_.back();
        int pipes[kWorkerStreams][2];
        for (auto& ends : pipes) ends[0] = ends[1] = -1;
        auto closeAll = [&] {
            for (auto& ends : pipes) {
                for (int fd : ends) {
                    if (fd >= 0) close(fd);
                }
            }
        };
        for (auto& ends : pipes) {
            if (!MakePipe(ends)) {
                // Taken before closeAll, since close may change errno.
                std::string why = std::strerror(errno);
                closeAll();
                *error = "cannot make a pipe: " + why;
                return false;
            }
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The copies made by dup2 do not carry close-on-exec, so the worker keeps descriptors 1, 2
        // and 3 while the original pipe ends close when it executes.
        posix_spawn_file_actions_adddup2(&actions, pipes[kWorkerOut][1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes[kWorkerErr][1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes[kWorkerReport][1], kReportFd);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        // An ignored signal stays ignored across exec, and Install ignores SIGPIPE here, so the
        // worker is given the default actions explicitly, along with an empty signal mask.
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, number);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> words = arguments;
        for (std::string& word : words) {
            // For example, "2:@CHANNEL@:/dev/pts/4" becomes "2:3:/dev/pts/4".
            auto at = word.find(kChannelMark);
            if (at != std::string::npos) {
                word.replace(at, std::strlen(kChannelMark), std::to_string(kReportFd));
            }
        }
        std::vector<char*> argv;
        // These pointers refer into `words`, which must stay alive and unchanged until posix_spawn
        // returns.
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        // The running executable itself, even if its file was replaced meanwhile.
        int failed = posix_spawn(&process.pid, "/proc/self/exe", &actions, &attributes,
                                 argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The gang must drop its own write ends, or its reads would not see the end of a stream
        // after the worker has exited. Setting them to -1 keeps closeAll from closing them a
        // second time.
        for (int s = 0; s < kWorkerStreams; ++s) {
            close(pipes[s][1]);
            pipes[s][1] = -1;
        }
        // posix_spawn returns the error number itself, so the message is made from that and not
        // from errno.
        if (failed != 0) {
            closeAll();
            process.pid = -1;
            *error = std::string("cannot start a worker: ") + std::strerror(failed);
            return false;
        }
        for (int s = 0; s < kWorkerStreams; ++s) {
            process.fds[s] = pipes[s][0];
            // Non-blocking, because Drain reads until nothing is left and would otherwise stall
            // the whole gang on one quiet worker.
            fcntl(process.fds[s], F_SETFL, fcntl(process.fds[s], F_GETFL) | O_NONBLOCK);
        }
        return true;
    }

    void Wait(std::chrono::milliseconds wait, std::vector<WorkerOutput>* got) override {
        std::vector<pollfd> polled;
        // Runs parallel to `polled`: entry p tells which worker and stream polled[p] belongs to.
        // Entry 0 is the signal pipe, and its owner is a filler that is not used.
        std::vector<std::pair<std::size_t, int>> owners;
        polled.push_back({signalPipe[0], POLLIN, 0});
        owners.push_back({0, -1});
        for (std::size_t i = 0; i < processes_.size(); ++i) {
            for (int s = 0; s < kWorkerStreams; ++s) {
                if (processes_[i].fds[s] < 0) continue;
                polled.push_back({processes_[i].fds[s], POLLIN, 0});
                owners.push_back({i, s});
            }
        }
        int ready = poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
        // Covers a timeout and also a poll cut short by a signal. In the second case the handler's
        // byte stays in the pipe, and the next call finds it.
        if (ready <= 0) return;
        if (polled[0].revents & POLLIN) TakeSignals();
        for (std::size_t p = 1; p < polled.size(); ++p) {
            // Any event counts, not just POLLIN: a closed pipe may report POLLHUP alone, and Drain
            // has to run to see the end of the stream.
            if (polled[p].revents == 0) continue;
            Drain(owners[p].first, owners[p].second, got);
        }
    }

    int TakeInterruption() override {
        int number = interrupted_;
        interrupted_ = 0;
        return number;
    }

    int Pause(std::chrono::steady_clock::time_point until) override {
        using namespace std::chrono;
        for (auto now = steady_clock::now(); now < until; now = steady_clock::now()) {
            // Rounded up, so that with 0.4 ms left poll waits 1 ms instead of spinning with a
            // timeout of 0.
            const auto left = ceil<milliseconds>(until - now);
            pollfd wait = {signalPipe[0], POLLIN, 0};
            // A signal that interrupts poll also ends up here; the next round finds its byte in
            // the pipe if time remains.
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
            TakeSignals();
            return TakeInterruption();
        }
        return 0;
    }

    void CloseStreams(std::size_t worker) override {
        for (int& fd : processes_[worker].fds) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }

    bool Ended(std::size_t worker, WorkerExit* exit) override {
        Process& p = processes_[worker];
        int status = 0;
        // WNOHANG makes this a check that returns at once. It gives true a single time per worker:
        // the pid is then cleared, and later calls return false.
        if (p.pid < 0 || waitpid(p.pid, &status, WNOHANG) != p.pid) return false;
        p.pid = -1;
        if (WIFEXITED(status)) {
            exit->status = WEXITSTATUS(status);
        } else {
            exit->status = -1;
            exit->ending = std::string("ended by signal ") +
                           (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "?");
        }
        return true;
    }

    void AskToStop(std::size_t worker) override {
        // The test matters because kill with a pid of -1 would signal every process the user may
        // signal, and a reaped pid may already belong to another process.
        if (processes_[worker].pid > 0) kill(processes_[worker].pid, SIGTERM);
    }

    void Kill(std::size_t worker) override {
        if (processes_[worker].pid > 0) kill(processes_[worker].pid, SIGKILL);
    }

  private:
    void TakeSignals() {
        // Empties the pipe but keeps the first number until TakeInterruption clears it, so SIGINT
        // followed by SIGTERM is reported as SIGINT.
        unsigned char number = 0;
        while (read(signalPipe[0], &number, 1) == 1) {
            if (interrupted_ == 0) interrupted_ = number;
        }
    }

    // Reads until the pipe is empty for now or at its end. At the end, or on a read error other
    // than EINTR and EAGAIN, it closes the descriptor and adds an entry marked closed, which comes
    // after all the stream's bytes.
    void Drain(std::size_t worker, int stream, std::vector<WorkerOutput>* got) {
        int& fd = processes_[worker].fds[stream];
        char buffer[16384];
        for (;;) {
            ssize_t count = read(fd, buffer, sizeof buffer);
            if (count > 0) {
                got->push_back({worker, stream, std::string(buffer, count), false});
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && errno == EAGAIN) return;
            close(fd);
            fd = -1;
            got->push_back({worker, stream, {}, true});
            return;
        }
    }

    std::vector<Process> processes_;
    struct sigaction previous_[3];
    int interrupted_ = 0;
};

}  // namespace

std::unique_ptr<WorkerProcesses> WorkerProcesses::Create(std::string* error) {
    auto processes = std::make_unique<PosixProcesses>();
    if (!processes->Install(error)) return nullptr;
    return processes;
}

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool StandardOutputIsPipe() {
    struct stat info {};
    return fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

int TerminalColumns() {
    winsize size{};
    // Asks standard error, where the progress is drawn, so the width is still right when standard
    // output is redirected. Without a terminal there, COLUMNS decides, and 80 if that is unset.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    return columns ? std::atoi(columns) : 80;
}

std::string PortIdentity(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link and its target give the same device and inode
    // numbers. A path that cannot be examined is compared by its name, and the different prefixes
    // keep the two forms from matching.
    if (stat(path.c_str(), &info) == 0) {
        return "device " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    return "name " + path;
}

std::function<bool(const std::string&)> OpenGangChannel(const std::string& channel,
                                                        std::string* error) {
    char* end = nullptr;
    long fd = std::strtol(channel.c_str(), &end, 10);
    if (channel.empty() || *end != '\0' || fd < 0) {
        *error = "expected a descriptor, not '" + channel + "'";
        return nullptr;
    }
    int report = static_cast<int>(fd);
    // Keeps the channel from being inherited by a program that the worker itself might execute.
    fcntl(report, F_SETFD, FD_CLOEXEC);
    // A gang that went away leaves the board to be finished rather than cut off mid-write.
    signal(SIGPIPE, SIG_IGN);
    return [report](const std::string& line) {
        // A write may take just part of the line, so the loop goes on from what was written. With
        // SIGPIPE ignored, a reader that has gone shows up as a failed write and returns false.
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t written = write(report, line.data() + done, line.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += static_cast<std::size_t>(written);
        }
        return true;
    };
}

}  // namespace knqp
