// Starting a detached worker thread, as the plug-in does for every operation.
#pragma once

namespace platform {

using ThreadEntry = void (*)(void* argument);

// Starts `entry(argument)` on a new thread with the default stack size. The thread is never
// joined; it ends when `entry` returns. Returns false when the thread could not be started.
bool StartThread(ThreadEntry entry, void* argument);

}  // namespace platform
