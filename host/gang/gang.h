// Several boards at once from one knqp: a worker process per board, each a knqp of its own
// with one port, gathered by the knqp the user started.
#pragma once

#include "host/cli/command_line.h"

namespace knqp {

// Before the command runs. A gang run is carried out here: true, with its exit status. A worker
// of a gang takes its port from the gang and reports its progress to it: false, and the command
// runs as in a single knqp (true with status 2 when the gang's word to it is malformed).
bool RunAsGang(Options& o, int argc, const char* const* argv, int* status);

}  // namespace knqp
