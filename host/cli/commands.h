// Runs one knqp command: the device, the plan of what to do, the port, the plug-in's session,
// the operation and its check; returns the exit status.
#pragma once

#include "host/cli/command_line.h"
#include "host/cli/console.h"
#include "host/cli/question.h"

namespace knqp {

int RunCommand(const Options& options, Console& console, Questioner& questioner);

}  // namespace knqp
