// The worker processes of a gang run: one knqp per board, started from this very executable,
// with its standard output, standard error and progress report on pipes that this process reads
// and hands to the view. Each worker runs one plug-in instance, whose state is process-wide.
#pragma once

#include <string>
#include <vector>

#include "host/gang/view.h"

namespace knqp {

struct WorkerRun {
    // argv of each worker, argv[0] first; kChannelMark in one of them stands for the channel
    std::vector<std::vector<std::string>> arguments;
    bool failFast = false;  // stop the others once one has failed
};

struct WorkersEnd {
    std::vector<BoardResult> results;
    int signal = 0;  // the signal that interrupted the run, or 0
};

// Runs every worker at once until all have ended; Ctrl-C (and on POSIX SIGTERM and SIGHUP) stops
// them all. A board whose worker was stopped gets the answer time-out to finish its last answer
// first.
WorkersEnd RunWorkers(const WorkerRun& run, GangView& view);

}  // namespace knqp
