// knqp: the command-line host of the Vantrel Quick Programmer plug-in.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/command_line.h"
#include "host/commands.h"
#include "host/console.h"
#include "host/exit_status.h"
#include "host/json_result.h"
#include "host/question.h"
#include "host/stop_signals.h"
#ifndef _WIN32
#include "host/gang/gang.h"
#endif

// Parses the command line and then either lets a gang serve the whole run or carries out the one
// command here. Whichever path is taken, the value returned is the process's exit status.
int main(int argc, char** argv) {
    knqp::ParsedCommandLine parsed = knqp::ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!parsed.run) {
        // Parsing can also end the run without a usage error; that status is returned unrecorded.
        if (parsed.status == knqp::kExitUsage) {
            knqp::RecordUsageError(parsed);
        }
        return parsed.status;
    }
    knqp::StartThisRun(parsed.options);
#ifndef _WIN32
    int gangStatus = 0;
    // Tried before the signal handling and console are set up, which only a single run needs.
    if (knqp::RunAsGang(parsed.options, argc, argv, &gangStatus)) return gangStatus;
#endif
    knqp::CatchStopSignals();
    knqp::Console console(stdout, stderr, isatty(STDERR_FILENO) == 1);
    // Ordinary output moves to stderr so that it does not mix with the JSON result.
    if (parsed.options.json == "-") console.SendOutToErr();
    knqp::Questioner questioner(console, parsed.options.yes, isatty(STDIN_FILENO) == 1, stdin);
    int status = knqp::RunCommand(parsed.options, console, questioner);
    return knqp::FinishThisRun(parsed.options, status);
}
