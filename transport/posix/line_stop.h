// The read end of the host's stop pipe (KNBOOT_STOP_FD), or -1: once it is readable every wait
// on the line ends at once and nothing more is sent, so that the operation ends as on a dead line.
#pragma once

int StopFd();
bool Stopped();
