/*
 * Runs one worker process per board and gathers what each sends into a BoardResult. After starting
 * them all, Run loops in a single thread: Wait takes the pieces of output, Hand passes their lines
 * to the outcome and the view, Reap notes exits and kills what overstays its grace, and Ended
 * settles a board once its process is gone and its streams are closed. Stop only asks, so a
 * stopped worker goes through the same steps as any other. Settle then holds the ports back before
 * the results are returned.
 */
#include "host/gang/workers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "host/cli/json_result.h"
#include "host/gang/lines.h"
#include "host/gang/outcome.h"
#include "host/gang/system.h"

namespace knqp {
namespace {

using Clock = std::chrono::steady_clock;

// A worker asked to stop gets this long before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(5);
// Output still open this long after the worker ended belongs to something it left behind.
constexpr auto kDrainGrace = std::chrono::seconds(2);
// Bounds each wait, so that exits, grace times and redrawing are looked at about 20 times a second
// even when no output comes.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
// A board answers a command up to the programmer's answer time-out after it.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(3500);

// `running` means that the start succeeded and stays true after the exit; `reaped` follows when
// the exit is seen, and `ended` when the result has been given. The index of a worker is also its
// index in the arguments, the results and the view.
struct Worker {
    bool running = false;
    std::array<bool, kWorkerStreams> open{{false, false, false}};
    std::array<LineSplitter, kWorkerStreams> lines;
    BoardOutcome outcome;
    Clock::time_point started, reapedAt, stopAsked;
    bool reaped = false;
    bool stopping = false;
    bool killed = false;
    bool ended = false;
    WorkerExit exit;
    std::string stopReason;
    std::string startError;
    std::string record;

    bool Open() const { return std::find(open.begin(), open.end(), true) != open.end(); }
};

class Gathering {
  public:
    Gathering(const WorkerRun& run, GangView& view, WorkerProcesses& processes)
        : run_(run), view_(view), processes_(processes), workers_(run.arguments.size()) {}

    WorkersEnd Run() {
        WorkersEnd end;
        end.results.resize(workers_.size());
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker& w = workers_[i];
            // A failed start does not hold up the others; the next call of Ended turns it into a
            // failed result with this error.
            w.running = processes_.Start(run_.arguments[i], &w.startError);
            w.started = Clock::now();
            if (w.running) w.open.fill(true);
        }
        while (!Ended(end)) {
            Wait();
            // Done once: a second Ctrl-C during the stop asks for nothing more.
            if (interrupted_ && !stoppedAll_) {
                stoppedAll_ = true;
                end.signal = interrupted_;
                for (std::size_t i = 0; i < workers_.size(); ++i) Stop(i, "interrupted");
            }
            Reap();
            view_.Tick();
        }
        view_.Tick();
        Settle(end);
        return end;
    }

  private:
    void Stop(std::size_t i, const std::string& reason) {
        Worker& w = workers_[i];
        // The first reason stays. A board stopped by --fail-fast keeps that reason when Ctrl-C
        // follows.
        if (w.reaped || w.stopping || !w.running) return;
        w.stopping = true;
        w.stopReason = reason;
        w.stopAsked = Clock::now();
        processes_.AskToStop(i);
    }

    // A worker cut off mid-exchange leaves its last command on the line, and the board still
    // answers it. The ports are handed back once no such answer can come, or the next program
    // on a port would take it for the answer to its own first command. A signal ends the wait.
    void Settle(WorkersEnd& end) {
        Clock::time_point quiet{};
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            const Worker& w = workers_[i];
            if (w.reaped && end.results[i].verdict == BoardVerdict::kStopped) {
                // The latest end counts: workers seen gone at 10.0 s and 11.2 s keep the ports
                // until 14.7 s. With no stopped board, `quiet` stays at the clock's zero and there
                // is no pause.
                quiet = std::max(quiet, w.reapedAt + kAnswerTimeout);
            }
        }
        if (quiet <= Clock::now()) return;
        int number = processes_.Pause(quiet);
        // A signal from the run itself takes precedence over one that cuts the pause short.
        if (number != 0 && end.signal == 0) end.signal = number;
    }

    void Wait() {
        std::vector<WorkerOutput> got;
        processes_.Wait(kWaitSlice, &got);
        if (int number = processes_.TakeInterruption()) interrupted_ = number;
        for (const WorkerOutput& piece : got) {
            Worker& w = workers_[piece.worker];
            // Output may still arrive after Ended has closed a stream on its own; it is dropped,
            // as the board's result is already made.
            if (!w.open[piece.stream]) continue;
            if (!piece.bytes.empty()) {
                Hand(piece.worker, piece.stream, w.lines[piece.stream].Add(piece.bytes));
            }
            if (piece.closed) Close(piece.worker, piece.stream);
        }
    }

    void Close(std::size_t board, int stream) {
        Worker& w = workers_[board];
        if (!w.open[stream]) return;
        // Cleared first, so that closing again, by the pipe's end or by the drain grace, does
        // nothing.
        w.open[stream] = false;
        Hand(board, stream, w.lines[stream].Finish());
    }

    void Hand(std::size_t board, int stream, const std::vector<std::string>& lines) {
        Worker& w = workers_[board];
        for (const std::string& line : lines) {
            if (stream == kWorkerOut) {
                // The outcome gets the line before the view, since the state shown is the
                // outcome's last text.
                w.outcome.Out(line);
                view_.Out(board, line);
                view_.State(board, w.outcome.LastText());
            } else if (stream == kWorkerErr) {
                view_.Err(board, line);
            } else {
                ProgressEvent event;
                // A report line is tried as the record, then as an event; one that is neither is
                // passed over.
                if (TakeGangRecord(line, &w.record)) continue;
                if (ParseEvent(line, &event)) view_.Progress(board, event);
            }
        }
    }

    void Reap() {
        Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker& w = workers_[i];
            if (!w.running || w.reaped) continue;
            if (processes_.Ended(i, &w.exit)) {
                w.reaped = true;
                w.reapedAt = now;
            } else if (w.stopping && !w.killed && now - w.stopAsked > kStopGrace) {
                // Sent once. The worker counts as reaped only when a later round sees it gone.
                processes_.Kill(i);
                w.killed = true;
            }
        }
    }

    BoardResult Result(const Worker& w) const {
        BoardResult r;
        Clock::time_point last = w.reaped ? w.reapedAt : Clock::now();
        r.seconds = w.running ? std::chrono::duration<double>(last - w.started).count() : 0;
        r.record = w.record;
        if (!w.running) {
            r.verdict = BoardVerdict::kFailed;
            r.detail = w.startError;
            return r;
        }
        r.exitStatus = w.exit.status;
        // A negative status means that something from outside ended the worker.
        bool outside = w.exit.status < 0;
        if (r.exitStatus == 0) {
            // Comes before the check for a stop: a worker that finished its work before the
            // request took hold is still ok.
            r.verdict = BoardVerdict::kOk;
            r.detail = w.outcome.Detail(true, w.record);
        } else if (w.stopping || (interrupted_ && (outside || r.exitStatus > 128))) {
            r.verdict = BoardVerdict::kStopped;
            // Without a request from the gang, a negative status or one over 128, as 130 after
            // SIGINT by the shell's convention, counts as stopped only if the gang was interrupted
            // too.
            r.detail = w.stopping ? w.stopReason : "interrupted";
        } else if (outside) {
            r.verdict = BoardVerdict::kFailed;
            r.detail = w.exit.ending;
        } else {
            r.verdict = BoardVerdict::kFailed;
            r.detail = w.outcome.Detail(false, w.record);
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
            // A stream held open by some other process would keep the board from ever ending. Seen
            // gone at 10.0 s, the worker has its streams closed in the first round after 12.0 s.
            if (w.reaped && w.Open() && Clock::now() - w.reapedAt > kDrainGrace) {
                processes_.CloseStreams(i);
                for (int s = 0; s < kWorkerStreams; ++s) Close(i, s);
            }
            // A worker that never started passes this check and gets its result at once.
            if (w.running && (!w.reaped || w.Open())) {
                all = false;
                continue;
            }
            w.ended = true;
            end.results[i] = Result(w);
            view_.Ended(i, end.results[i]);
            // Only a failure stops the others; boards that end as stopped do not set this off
            // again. Stop passes over workers already reaped, so their own results stand.
            if (run_.failFast && end.results[i].verdict == BoardVerdict::kFailed) {
                for (std::size_t other = 0; other < workers_.size(); ++other) {
                    Stop(other, "another board failed (--fail-fast)");
                }
            }
        }
        return all;
    }

    const WorkerRun& run_;
    GangView& view_;
    WorkerProcesses& processes_;
    std::vector<Worker> workers_;
    int interrupted_ = 0;
    bool stoppedAll_ = false;
};

}  // namespace

WorkersEnd RunWorkers(const WorkerRun& run, GangView& view) {
    std::string error;
    std::unique_ptr<WorkerProcesses> processes = WorkerProcesses::Create(&error);
    if (!processes) {
        WorkersEnd none;
        // Without a process layer each board fails with the same error, and the view is not called
        // at all.
        none.results.assign(run.arguments.size(),
                            BoardResult{BoardVerdict::kFailed, 0, -1, error, ""});
        return none;
    }
    // `processes` must outlive the gathering, which holds a reference to it. It is destroyed on
    // return, after the pause in Settle.
    Gathering gathering(run, view, *processes);
    return gathering.Run();
}

}  // namespace knqp
