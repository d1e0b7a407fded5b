#include "engine/runner.h"

#include "device/programmer_state.h"
#include "engine/bootloader_programmer.h"
#include "engine/engine_host.h"

void RunOperation(Transport& transport, DeviceFamily& family, ProgrammerState& state,
                  EngineHost& host) {
    const std::int32_t code = state.operationCode;
    if (code != 0 && code != 1 && code != 2 && code != 3 && code != 4 && code != 7) {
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
        case 0:
            programmer.Enable();
            break;
        case 1:
            programmer.Disable();
            break;
        case 2:
            programmer.Program();
            break;
        case 3:
            programmer.Verify();
            break;
        case 4:
            programmer.Read();
            break;
        default:
            programmer.Erase();
            break;
    }
    // The last act on shared data: after it the host may tear everything down.
    programmer.EndOperation();
}
