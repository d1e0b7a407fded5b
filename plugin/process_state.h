// Variables of the loaded plug-in module, one set per process.
#pragma once

#include <atomic>
#include <cstdint>

class OperationContext;

// The context that the progress timer serves; set by Initialize. Host's thread only.
extern OperationContext* activeContext;
// 1 from the launch of an operation until its worker has finished.
extern std::atomic<int> operationRunning;
// 1 from a first Initialize until Shutdown; selects the repeat path of Initialize.
extern int instanceInitialised;

// Objects and server locks that keep the module loaded.
extern std::atomic<long> moduleLockCount;
