// The boards of a gang run: the ports given, or the simulated boards asked for, each with the
// name the user knows it by.
#pragma once

#include <string>
#include <vector>

#include "host/cli/command_line.h"

namespace knqp {

struct GangBoard {
    std::string label;  // the port as given, or "sim-K" for simulated board K
    std::string port;   // what its worker gets with --port (a simulated board's: once started)
};

// True when `o` asks for several boards at once (and this knqp is not one of a gang's workers).
bool IsGangRun(const Options& o);

// Throws UsageError for a port given twice (by the same name, or two names of one device) and
// for a command that cannot run on several boards at once.
std::vector<GangBoard> PlanBoards(const Options& o);

}  // namespace knqp
