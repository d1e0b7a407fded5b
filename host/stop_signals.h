// Ctrl-C, SIGTERM and SIGHUP stop knqp in order instead of killing it: the transport gives up
// its wait on the line at once (it watches a pipe named by KNBOOT_STOP_FD), the plug-in ends its
// operation and closes the port as on any line failure, and knqp then shuts it down and exits
// with 128 + the signal's number.
#pragma once

namespace knqp {

// Installs the handlers; call once, before the plug-in is loaded.
void CatchStopSignals();
// The signal that asked knqp to stop; 0 while none did.
int StopSignal();

}  // namespace knqp
