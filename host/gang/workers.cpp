#include "host/gang/workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/gang/lines.h"
#include "host/gang/outcome.h"
#include "host/json_result.h"

extern char** environ;

namespace knqp {
namespace {

using Clock = std::chrono::steady_clock;

// A worker asked to stop gets this long before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);
// Output still open this long after the worker ended belongs to something it left behind.
constexpr auto kDrainGrace = std::chrono::seconds(2);
constexpr int kPollMilliseconds = 50;
// A board answers a command up to the programmer's answer time-out after it.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(3500);

enum Stream { kOut, kErr, kReport, kStreams };

int signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    unsigned char byte = static_cast<unsigned char>(number);
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
}

// Above the descriptors a worker is given, so that its dup2 never meets one of ours.
int Above(int fd) {
    if (fd > kReportFd) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, kReportFd + 1);
    close(fd);
    return moved;
}

bool MakePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    ends[0] = Above(ends[0]);
    ends[1] = Above(ends[1]);
    return ends[0] >= 0 && ends[1] >= 0;
}

struct Worker {
    pid_t pid = -1;
    std::array<int, kStreams> fds{{-1, -1, -1}};
    std::array<LineSplitter, kStreams> lines;
    BoardOutcome outcome;
    Clock::time_point started, reapedAt, stopAsked;
    bool reaped = false;
    bool stopping = false;
    bool killed = false;
    bool ended = false;
    int waitStatus = 0;
    std::string stopReason;
    std::string startError;
    std::string record;

    bool Open() const {
        for (int fd : fds) {
            if (fd >= 0) return true;
        }
        return false;
    }
};

std::string Start(Worker& worker, const std::vector<std::string>& arguments) {
    int pipes[kStreams][2];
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
            std::string why = std::strerror(errno);
            closeAll();
            return "cannot make a pipe: " + why;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes[kOut][1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes[kErr][1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes[kReport][1], kReportFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, number);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The running executable itself, even if its file was replaced meanwhile.
    int failed =
        posix_spawn(&worker.pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int s = 0; s < kStreams; ++s) {
        close(pipes[s][1]);
        pipes[s][1] = -1;
    }
    if (failed != 0) {
        closeAll();
        worker.pid = -1;
        return std::string("cannot start a worker: ") + std::strerror(failed);
    }
    for (int s = 0; s < kStreams; ++s) {
        worker.fds[s] = pipes[s][0];
        fcntl(worker.fds[s], F_SETFL, fcntl(worker.fds[s], F_GETFL) | O_NONBLOCK);
    }
    worker.started = Clock::now();
    return {};
}

void Stop(Worker& worker, const std::string& reason) {
    if (worker.reaped || worker.stopping || worker.pid < 0) return;
    worker.stopping = true;
    worker.stopReason = reason;
    worker.stopAsked = Clock::now();
    kill(worker.pid, SIGTERM);
}

class Gathering {
  public:
    Gathering(const WorkerRun& run, GangView& view)
        : run_(run), view_(view), workers_(run.arguments.size()) {}

    WorkersEnd Run() {
        WorkersEnd end;
        end.results.resize(workers_.size());
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            workers_[i].startError = Start(workers_[i], run_.arguments[i]);
        }
        while (!Ended(end)) {
            Wait();
            if (interrupted_ && !stoppedAll_) {
                stoppedAll_ = true;
                end.signal = interrupted_;
                for (Worker& w : workers_) Stop(w, "interrupted");
            }
            Reap();
            view_.Tick();
        }
        view_.Tick();
        Settle(end);
        return end;
    }

    void Interrupted(int number) { interrupted_ = number; }

  private:
    // A worker cut off mid-exchange leaves its last command on the line, and the board still
    // answers it. The ports are handed back once no such answer can come, or the next program
    // on a port would take it for the answer to its own first command. A signal ends the wait.
    void Settle(WorkersEnd& end) {
        Clock::time_point quiet{};
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            const Worker& w = workers_[i];
            if (w.reaped && end.results[i].verdict == BoardVerdict::kStopped) {
                quiet = std::max(quiet, w.reapedAt + kAnswerTimeout);
            }
        }
        for (Clock::time_point now = Clock::now(); now < quiet; now = Clock::now()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(quiet - now);
            pollfd wait = {signalPipe[0], POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
            unsigned char number = 0;
            while (read(signalPipe[0], &number, 1) == 1) {
                if (end.signal == 0) end.signal = number;
            }
            return;
        }
    }

    void Wait() {
        std::vector<pollfd> polled;
        std::vector<std::pair<std::size_t, int>> owners;
        polled.push_back({signalPipe[0], POLLIN, 0});
        owners.push_back({0, -1});
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            for (int s = 0; s < kStreams; ++s) {
                if (workers_[i].fds[s] < 0) continue;
                polled.push_back({workers_[i].fds[s], POLLIN, 0});
                owners.push_back({i, s});
            }
        }
        int ready = poll(polled.data(), polled.size(), kPollMilliseconds);
        if (ready <= 0) return;
        if (polled[0].revents & POLLIN) {
            unsigned char number = 0;
            while (read(signalPipe[0], &number, 1) == 1) Interrupted(number);
        }
        for (std::size_t p = 1; p < polled.size(); ++p) {
            if (polled[p].revents == 0) continue;
            Drain(owners[p].first, owners[p].second);
        }
    }

    void Drain(std::size_t board, int stream) {
        Worker& w = workers_[board];
        char buffer[16384];
        for (;;) {
            ssize_t got = read(w.fds[stream], buffer, sizeof buffer);
            if (got > 0) {
                Hand(board, stream, w.lines[stream].Add(std::string(buffer, got)));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return;
            Close(board, stream);
            return;
        }
    }

    void Close(std::size_t board, int stream) {
        Worker& w = workers_[board];
        if (w.fds[stream] < 0) return;
        close(w.fds[stream]);
        w.fds[stream] = -1;
        Hand(board, stream, w.lines[stream].Finish());
    }

    void Hand(std::size_t board, int stream, const std::vector<std::string>& lines) {
        Worker& w = workers_[board];
        for (const std::string& line : lines) {
            if (stream == kOut) {
                w.outcome.Out(line);
                view_.Out(board, line);
                view_.State(board, w.outcome.LastText());
            } else if (stream == kErr) {
                w.outcome.Err(line);
                view_.Err(board, line);
            } else {
                ProgressEvent event;
                if (TakeGangRecord(line, &w.record)) continue;
                if (ParseEvent(line, &event)) view_.Progress(board, event);
            }
        }
    }

    void Reap() {
        Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker& w = workers_[i];
            if (w.pid < 0 || w.reaped) continue;
            if (waitpid(w.pid, &w.waitStatus, WNOHANG) == w.pid) {
                w.reaped = true;
                w.reapedAt = now;
            } else if (w.stopping && !w.killed && now - w.stopAsked > kStopGrace) {
                kill(w.pid, SIGKILL);
                w.killed = true;
            }
        }
    }

    BoardResult Result(const Worker& w) const {
        BoardResult r;
        Clock::time_point last = w.reaped ? w.reapedAt : Clock::now();
        r.seconds = w.pid < 0 ? 0 : std::chrono::duration<double>(last - w.started).count();
        r.record = w.record;
        if (w.pid < 0) {
            r.verdict = BoardVerdict::kFailed;
            r.detail = w.startError;
            return r;
        }
        if (WIFEXITED(w.waitStatus)) r.exitStatus = WEXITSTATUS(w.waitStatus);
        if (r.exitStatus == 0) {
            r.verdict = BoardVerdict::kOk;
            r.detail = w.outcome.Detail(true);
        } else if (w.stopping ||
                   (interrupted_ && (WIFSIGNALED(w.waitStatus) || r.exitStatus > 128))) {
            r.verdict = BoardVerdict::kStopped;
            r.detail = w.stopping ? w.stopReason : "interrupted";
        } else if (WIFSIGNALED(w.waitStatus)) {
            r.verdict = BoardVerdict::kFailed;
            r.detail = std::string("ended by signal ") + strsignal(WTERMSIG(w.waitStatus));
        } else {
            r.verdict = BoardVerdict::kFailed;
            r.detail = w.outcome.Detail(false);
            if (r.detail.empty()) r.detail = "exit status " + std::to_string(r.exitStatus);
        }
        return r;
    }

    // Marks the boards whose workers are gone and whose output is read; true when all are.
    bool Ended(WorkersEnd& end) {
        bool all = true;
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker& w = workers_[i];
            if (w.ended) continue;
            if (w.reaped && w.Open() && Clock::now() - w.reapedAt > kDrainGrace) {
                for (int s = 0; s < kStreams; ++s) Close(i, s);
            }
            if (w.pid >= 0 && (!w.reaped || w.Open())) {
                all = false;
                continue;
            }
            w.ended = true;
            end.results[i] = Result(w);
            view_.Ended(i, end.results[i]);
            if (run_.failFast && end.results[i].verdict == BoardVerdict::kFailed) {
                for (Worker& other : workers_) {
                    Stop(other, "another board failed (--fail-fast)");
                }
            }
        }
        return all;
    }

    const WorkerRun& run_;
    GangView& view_;
    std::vector<Worker> workers_;
    int interrupted_ = 0;
    bool stoppedAll_ = false;
};

}  // namespace

WorkersEnd RunWorkers(const WorkerRun& run, GangView& view) {
    if (signalPipe[0] < 0) {
        if (!MakePipe(signalPipe)) {
            WorkersEnd none;
            none.results.assign(run.arguments.size(),
                                BoardResult{BoardVerdict::kFailed, 0, -1, "cannot make a pipe",
                                            ""});
            return none;
        }
        for (int fd : signalPipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[3];
    const int endings[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int k = 0; k < 3; ++k) sigaction(endings[k], &action, &previous[k]);
    signal(SIGPIPE, SIG_IGN);

    Gathering gathering(run, view);
    WorkersEnd end = gathering.Run();

    for (int k = 0; k < 3; ++k) sigaction(endings[k], &previous[k], nullptr);
    return end;
}

}  // namespace knqp
