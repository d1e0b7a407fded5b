// knqp: the command-line host of the Vantrel Quick Programmer plug-in.
#include <cstdio>
#include <iostream>

#include "host/cli/cli_system.h"
#include "host/cli/command_line.h"
#include "host/cli/commands.h"
#include "host/cli/console.h"
#include "host/cli/exit_status.h"
#include "host/cli/json_result.h"
#include "host/cli/question.h"
#include "host/cli/stop_signals.h"
#include "host/gang/gang.h"

int main(int argc, char** argv) {
    // A reader of the output that goes away must not end knqp in the middle of an operation.
    knqp::IgnoreBrokenPipes();
    knqp::ParsedCommandLine parsed = knqp::ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!parsed.run) {
        if (parsed.status == knqp::kExitUsage) knqp::RecordUsageError(parsed);
        return parsed.status;
    }
    knqp::StartThisRun(parsed.options);
    const knqp::Options& o = parsed.options;
    // A gang's workers read the same file: said once, by the knqp the user started.
    if (!o.quiet && !o.projectFile.empty() && o.gangWorker.empty()) {
        std::string keys;
        for (const std::string& key : o.projectKeys) keys += (keys.empty() ? "" : ", ") + key;
        std::cerr << "knqp: project file " << o.projectFile << ": "
                  << (keys.empty() ? "nothing taken, the command line gives it all" : keys)
                  << "\n";
    }
    int gangStatus = 0;
    if (knqp::RunAsGang(parsed.options, argc, argv, &gangStatus)) return gangStatus;
    knqp::CatchStopSignals();
    knqp::Console console(stdout, stderr, knqp::IsTerminal(stderr));
    if (o.quiet) console.SetVerbosity(knqp::Console::Verbosity::kQuiet);
    if (o.verbose) console.SetVerbosity(knqp::Console::Verbosity::kVerbose);
    if (o.json == "-") console.SendOutToErr();
    knqp::Questioner questioner(console, parsed.options.yes, knqp::IsTerminal(stdin), stdin);
    int status = knqp::RunCommand(parsed.options, console, questioner);
    console.Finish();
    if (console.OutputClosed()) {
        knqp::ThisRun().outputClosed = true;
        if (status == knqp::kExitSuccess) status = knqp::kExitOutputClosed;
    }
    return knqp::FinishThisRun(parsed.options, status);
}
