#include "plugin/process_state.h"

OperationContext* activeContext = nullptr;
std::atomic<int> operationRunning{0};
int instanceInitialised = 0;
std::atomic<long> moduleLockCount{0};
