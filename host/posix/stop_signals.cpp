#include "host/cli/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace knqp {

namespace {

volatile sig_atomic_t stopSignal = 0;
int stopPipe[2] = {-1, -1};

void OnStop(int number) {
    if (stopSignal == 0) stopSignal = number;
    // The byte is never read: the read end stays readable for every later wait on the line.
    if (stopPipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(stopPipe[1], &byte, 1);
        (void)ignored;
    }
}

}  // namespace

void CatchStopSignals() {
    if (stopPipe[0] >= 0) return;
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    setenv("KNBOOT_STOP_FD", std::to_string(stopPipe[0]).c_str(), 1);
    struct sigaction action = {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting on the terminal returns (as No) when a signal comes.
    action.sa_flags = 0;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

int StopSignal() {
    return stopSignal;
}

void RequestStop(int number) {
    OnStop(number);
}

void IgnoreBrokenPipes() {
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace knqp
