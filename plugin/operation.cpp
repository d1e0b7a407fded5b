// Launch of an operation on its worker thread, and the 250 ms progress timer that copies the
// worker's messages out and restores the user interface when the worker has finished.
#include "engine/runner.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "platform/wide_text.h"
#include "plugin/operation_context.h"
#include "plugin/process_state.h"
#include "plugin/settings_pages_host.h"

namespace {

constexpr std::uint32_t kTickMilliseconds = 250;
constexpr std::int32_t kReadButton = 103;
constexpr std::int32_t kWriteButton = 104;
constexpr std::int32_t kEraseButton = 105;

void OnProgressTimer() {
    if (activeContext != nullptr) activeContext->ProgressTick();
}

}  // namespace

void OperationContext::Work(void* argument) {
    // The runner holds a reference for this thread and joins it before giving that back.
    auto* context = static_cast<OperationContext*>(argument);
    RunOperation(*context->transport, *context->deviceFamily, *context->state, *context);
    // The host learns of the end from the next tick; without this it waits up to a whole period.
    platform::HurryTimers();
}

OperationContext::OperationContext(const PluginTables& pluginTables, SettingsPagesHost& pagesHost)
    : tables(pluginTables), pages(pagesHost) {}

HRESULT OperationContext::Request(std::int32_t operationCode, const char* statusWord) {
    // One operation at a time: a second worker would share the state and the port. The host can
    // still call in while the plug-in's own commands are greyed; such a request is ignored.
    if (state == nullptr || operationRunning == 1) return S_OK;
    state->operationCode = operationCode;
    StartOperation(statusWord);
    return S_OK;
}

void OperationContext::StartOperation(const char* statusWord) {
    if (links.Toolbar()) {
        links.Toolbar()->SetButtonState(kReadButton, 1);
        links.Toolbar()->SetButtonState(kWriteButton, 1);
        links.Toolbar()->SetButtonState(kEraseButton, 1);
    }
    pages.LockCommunicationsPage();
    state->busy = 1;
    if (links.StatusBar()) {
        const platform::WideText word(statusWord);
        links.StatusBar()->StartProgress(word.get());
    }
    runner.RestartTimer(kTickMilliseconds, OnProgressTimer);
    // Both flags are up before the worker exists, so every one of its messages is queued.
    operationRunning = 1;
    if (!runner.Launch(tables.sink, Work, this)) {
        // No worker: end the operation as a worker would, the next tick restores the rest.
        operationRunning = 0;
        state->busy = 0;
    }
}

void OperationContext::ProgressTick() {
    runner.StopTimer();
    // Read before the flush: a worker that queues its last text and ends after the flush would
    // otherwise end the operation with that text never shown.
    const bool running = operationRunning == 1;
    FlushOutput();
    if (running) {
        runner.RestartTimer(kTickMilliseconds, OnProgressTimer);
        // The worker may have ended and hurried the timers between the check and the restart.
        if (operationRunning == 0) platform::HurryTimers();
        if (links.StatusBar()) links.StatusBar()->StepProgress();
        return;
    }
    if (links.StatusBar()) {
        links.StatusBar()->StopProgress();
        links.StatusBar()->ClearProgress();
    }
    if (state != nullptr) EndOperation();
    // The worker's reference may be the object's last: nothing of it is touched after this.
    runner.Reap();
}

void OperationContext::EndOperation() {
    if (state->enabled == 1 && links.Toolbar()) {
        links.Toolbar()->SetButtonState(kWriteButton, 0);
        links.Toolbar()->SetButtonState(kReadButton, 0);
        links.Toolbar()->SetButtonState(kEraseButton, 0);
    }
    pages.UnlockCommunicationsPage();
    struct {
        std::atomic<std::int32_t>& flag;
        ImageSlot slot;
    } const changes[] = {
        {programChanged, kProgramSlot},
        {idChanged, kIdSlot},
        {eepromChanged, kEepromSlot},
        {configChanged, kConfigSlot},
    };
    for (const auto& change : changes) {
        if (change.flag != 1) continue;
        if (links.Events(change.slot)) {
            links.Events(change.slot)->NotifyChanged(tables.sink);
        }
        change.flag = 0;
    }
}
