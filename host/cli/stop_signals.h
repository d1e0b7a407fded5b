// Ctrl-C, SIGTERM and SIGHUP (on Windows Ctrl-C and Ctrl-Break) stop knqp in order instead of
// killing it: the transport gives up its wait on the line at once (it watches a pipe named by
// KNBOOT_STOP_FD, on Windows an event named by KNBOOT_STOP_EVENT), the plug-in ends its operation
// and closes the port as on any line failure, and knqp then shuts it down and exits with 128 +
// the signal's number. host/posix/ and host/win32/ implement it.
#pragma once

namespace knqp {

// Installs the handlers; call once, before the plug-in is loaded.
void CatchStopSignals();
// The signal that asked knqp to stop; 0 while none did.
int StopSignal();
// Stops knqp as the signal `number` would, e.g. when its gang asks.
void RequestStop(int number);
// Writes to a pipe whose reader has gone fail (EPIPE) instead of ending the process.
void IgnoreBrokenPipes();

}  // namespace knqp
