/*
 * Gives the shared variables their start values: no plug-in object, nothing running.
 */
#include "plugin/process_state.h"

BootLoaderIntef* activePlugin = nullptr;
std::atomic<int> operationRunning{0};
int instanceInitialised = 0;
std::atomic<long> moduleLockCount{0};
