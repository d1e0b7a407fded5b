#include "engine/runner.h"

#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "engine/engine_host.h"

void RunOperation(Transport& transport, DeviceFamily& family, ProgrammerState& state,
                  EngineHost& host) {
    const std::int32_t code = state.operationCode;
    if (code != kEnableOperation && code != kDisableOperation && code != kProgramOperation &&
        code != kVerifyOperation && code != kReadOperation && code != kEraseOperation) {
        // Blank check and unused codes: nothing runs. busy drops before the running flag, as at
        // the end of every operation: once the host sees the flag drop it may start the next
        // operation, whose busy a late store here would clear.
        state.busy = 0;
        host.SetOperationRunning(0);
        return;
    }
    // A fresh object per operation, so every operation starts with error code 0.
    BootloaderProgrammer programmer(transport, family, state, host);
    switch (code) {
        case kEnableOperation:
            programmer.Enable();
            break;
        case kDisableOperation:
            programmer.Disable();
            break;
        case kProgramOperation:
            programmer.Program();
            break;
        case kVerifyOperation:
            programmer.Verify();
            break;
        case kReadOperation:
            programmer.Read();
            break;
        default:
            programmer.Erase();
            break;
    }
    // The last act on shared data: after it the host may tear everything down.
    programmer.EndOperation();
}
