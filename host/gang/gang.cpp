#include "host/gang/gang.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/cli/device_list.h"
#include "host/cli/exit_status.h"
#include "host/cli/json_result.h"
#include "host/cli/progress_display.h"
#include "host/cli/question.h"
#include "host/gang/boards.h"
#include "host/gang/report.h"
#include "host/gang/sim_boards.h"
#include "host/gang/system.h"
#include "host/gang/view.h"
#include "host/gang/workers.h"

namespace knqp {
namespace {

// What a gang tells each worker: "K:CHANNEL:PORT", its place among the boards (from 1), the
// system's channel for its progress report and stop request, and its port.
constexpr const char* kWorkerOption = "--gang-worker";

std::function<bool(const std::string&)> toGang;  // set in a worker

bool SendToGang(const std::string& line) { return toGang && toGang(line); }

// The worker's progress report and record go to its gang from now on.
bool TakeWorkerChannel(const std::string& channel, std::string* error) {
    toGang = OpenGangChannel(channel, error);
    if (!toGang) return false;
    static std::unique_ptr<ReportWriter> writer;
    writer = std::make_unique<ReportWriter>(SendToGang);
    ProgressDisplay::SetListener(writer.get());
    return true;
}

bool TakeWorkerPart(Options& o, std::string* error) {
    const std::string& word = o.gangWorker;
    const char* text = word.c_str();
    auto first = word.find(':');
    auto second = first == std::string::npos ? first : word.find(':', first + 1);
    char* afterIndex = nullptr;
    long index = std::strtol(text, &afterIndex, 10);
    std::string channelError;
    if (second == std::string::npos || afterIndex != text + first || index < 1 ||
        second + 1 >= word.size() ||
        !TakeWorkerChannel(word.substr(first + 1, second - first - 1), &channelError)) {
        *error = std::string(kWorkerOption) + " '" + word + "': expected K:CHANNEL:PORT" +
                 (channelError.empty() ? "" : " (" + channelError + ")");
        return false;
    }
    o.port = word.substr(second + 1);
    o.ports = {o.port};
    o.simBoards = 0;
    // Each board's line in a file of its own.
    if (!o.trace.empty()) o.trace += "." + std::to_string(index);
    // The gang's table comes from every board's record, and the gang writes them where --json
    // says.
    SendRecordToGang(SendToGang);
    o.json.clear();
    o.jsonAppend.clear();
    ThisRun().port = o.port;
    Questioner::AskNoOne();
    return true;
}

int ExitStatus(const WorkersEnd& end) {
    // A stop by signal outranks the boards' results; SIGINT, number 2, gives 130.
    if (end.signal) return 128 + end.signal;
    bool ok = std::all_of(end.results.begin(), end.results.end(),
                          [](const BoardResult& r) { return r.verdict == BoardVerdict::kOk; });
    if (ok) return kExitSuccess;
    // Input that every board refused (a malformed file, say) is a usage error, as alone.
    bool usage = std::all_of(end.results.begin(), end.results.end(), [](const BoardResult& r) {
        return r.verdict == BoardVerdict::kOk || r.exitStatus == kExitUsage;
    });
    return usage ? kExitUsage : kExitFailed;
}

// Each board's record as its worker sent it, named by the board; one for a worker that sent
// none; then the summary.
int WriteRecords(const Options& o, const std::vector<GangBoard>& boards, const WorkersEnd& end,
                 int status) {
    if (o.json.empty() && o.jsonAppend.empty()) return status;
    std::vector<std::string> lines;
    GangSummary summary;
    summary.device = o.device;
    summary.operation = CommandName(o.command);
    summary.started = ThisRun().started;
    for (std::size_t k = 0; k < boards.size() && k < end.results.size(); ++k) {
        const BoardResult& r = end.results[k];
        summary.boards.push_back(boards[k].label);
        const bool stopped = r.verdict == BoardVerdict::kStopped;
        if (r.verdict == BoardVerdict::kOk) {
            ++summary.ok;
        } else if (stopped) {
            ++summary.stopped;
        } else {
            ++summary.failed;
        }
        // A stopped board ends as the run does, with the gang's reason for stopping it.
        std::string line = BoardRecordOfGang(r.record, boards[k].label, stopped, status, r.detail);
        if (!line.empty()) {
            lines.push_back(line);
            continue;
        }
        BoardRecord none;
        none.board = boards[k].label;
        none.device = o.device;
        none.port = boards[k].port;
        none.baud = o.baud;
        none.operation = CommandName(o.command);
        none.exitStatus = r.exitStatus >= 0 ? r.exitStatus : kExitFailed;
        if (r.verdict != BoardVerdict::kOk && none.exitStatus == kExitSuccess) {
            none.exitStatus = kExitFailed;
        }
        if (stopped) {
            none.exitStatus = status;
            none.stopped = true;
        }
        none.error = r.detail;
        none.started = summary.started;
        none.seconds = r.seconds;
        lines.push_back(FormatBoardRecord(none));
    }
    summary.exitStatus = status;
    summary.seconds = std::chrono::duration<double>(std::chrono::system_clock::now() -
                                                    summary.started).count();
    lines.push_back(FormatGangSummary(summary));
    std::string error;
    if (!WriteJsonLines(o, lines, &error)) {
        std::fprintf(stderr, "knqp: %s\n", error.c_str());
        if (status == kExitSuccess) return kExitFailed;
    }
    return status;
}

int RunGang(const Options& o, int argc, const char* const* argv) {
    std::vector<GangBoard> boards;
    SimBoards simBoards;
    try {
        boards = PlanBoards(o);
        // Said once here rather than by every worker.
        std::string used, error;
        formats::DeviceDatabaseFile database = LoadDatabase(o.database, &used);
        const formats::DeviceRecord* record = database.Find(o.device);
        if (!record) throw UsageError(formats::UnknownDeviceMessage(o.device, database));
        if (o.simBoards > 0) {
            if (!simBoards.Start(*record, o.simBoards, o.simReset, &error)) {
                std::fprintf(stderr, "knqp: %s\n", error.c_str());
                NoteError(error);
                return FinishThisRun(o, kExitFailed);
            }
            for (std::size_t k = 0; k < boards.size(); ++k) boards[k].port = simBoards.PortPath(k);
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "knqp: %s\n", e.what());
        NoteError(e.what());
        return FinishThisRun(o, kExitUsage);
    }

    WorkerRun run;
    run.failFast = o.failFast;
    std::vector<std::string> labels;
    for (std::size_t k = 0; k < boards.size(); ++k) {
        std::vector<std::string> arguments{
            argv[0], kWorkerOption,
            std::to_string(k + 1) + ":" + kChannelMark + ":" + boards[k].port};
        arguments.insert(arguments.end(), argv + 1, argv + argc);
        run.arguments.push_back(std::move(arguments));
        labels.push_back(boards[k].label);
    }
    GangScreen screen;
    // Quiet: each worker's result line is all a board shows, so no progress and no table.
    // Not beside a piped log either: what reads the pipe (tee, less) may show it on the same
    // terminal, between the progress lines that are redrawn in place.
    screen.progress = StandardErrorIsTerminal() && !o.quiet && !StandardOutputIsPipe();
    screen.textsAsState = screen.progress && StandardOutputIsTerminal();
    screen.columns = TerminalColumns();
    screen.tableColumns = StandardOutputIsTerminal() ? screen.columns : 0;
    // With the records on standard output, what a user reads goes to standard error.
    GangView view(o.json == "-" ? stderr : stdout, stderr, screen, labels);

    WorkersEnd end = RunWorkers(run, view);
    for (std::size_t k = 0; k < end.results.size(); ++k) {
        BoardResult& r = end.results[k];
        std::string silence = simBoards.Silence(k);
        if (r.verdict == BoardVerdict::kFailed && !silence.empty()) r.detail += "; " + silence;
    }
    std::string error;
    bool kept = simBoards.Finish(&error);
    if (!o.quiet) view.Summary(end.results);
    if (!kept) {
        std::fprintf(stderr, "knqp: %s\n", error.c_str());
        return WriteRecords(o, boards, end, end.signal ? 128 + end.signal : kExitFailed);
    }
    int status = ExitStatus(end);
    if (view.OutputClosed() && status == kExitSuccess) status = kExitOutputClosed;
    return WriteRecords(o, boards, end, status);
}

}  // namespace

bool RunAsGang(Options& o, int argc, const char* const* argv, int* status) {
    // The worker's case comes first. `status` is set only where true is returned; after false the
    // caller carries out the command itself, with `o` as changed here.
    if (!o.gangWorker.empty()) {
        std::string error;
        if (TakeWorkerPart(o, &error)) return false;
        std::fprintf(stderr, "knqp: %s\n", error.c_str());
        *status = kExitUsage;
        return true;
    }
    if (!IsGangRun(o)) return false;
    *status = RunGang(o, argc, argv);
    return true;
}

}  // namespace knqp
