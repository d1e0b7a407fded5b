// knqp: the command-line host of the Vantrel Quick Programmer plug-in.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/command_line.h"
#include "host/commands.h"
#include "host/console.h"
#include "host/question.h"
#include "host/stop_signals.h"
#include "host/gang/gang.h"

int main(int argc, char** argv) {
    knqp::ParsedCommandLine parsed = knqp::ParseCommandLine(argc, argv, std::cout, std::cerr);
    if (!parsed.run) return parsed.status;
    int gangStatus = 0;
    if (knqp::RunAsGang(parsed.options, argc, argv, &gangStatus)) return gangStatus;
    knqp::CatchStopSignals();
    knqp::Console console(stdout, stderr, isatty(STDERR_FILENO) == 1);
    knqp::Questioner questioner(console, parsed.options.yes, isatty(STDIN_FILENO) == 1, stdin);
    return knqp::RunCommand(parsed.options, console, questioner);
}
