// The worker-thread body: runs the operation whose code is in `state.operationCode` on a fresh
// programmer object and ends it (busy and the running flag cleared) on every path.
#pragma once

class Transport;
class DeviceFamily;
class ProgrammerState;
class EngineHost;

void RunOperation(Transport& transport, DeviceFamily& family, ProgrammerState& state,
                  EngineHost& host);
