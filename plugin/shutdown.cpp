// Shutdown: waits for a running operation, then gives back every host service and the state.
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/platform_services.h"
#include "platform/ui.h"
#include "platform/wide_text.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/process_state.h"

void BootLoaderIntef::WaitForOperation() {
    // busy is cleared by the worker after the running flag on some paths; once both are clear
    // the worker touches nothing of ours any more.
    while (operationRunning == 1 || (state != nullptr && state->busy == 1)) {
        for (int attempt = 0; attempt < 5; ++attempt) platform::PumpOneMessage();
    }
}

HRESULT BootLoaderIntef::Shutdown() {
    WaitForOperation();
    // A tick still due would reach an object without state.
    if (activePlugin == this) {
        platform::StopTimer(progressTimerId);
        progressTimerId = 0;
    }

    if (host != nullptr) {
        IKorvanEventSource* events = nullptr;
        if (SUCCEEDED(host->QueryInterface(IID_IKorvanEventSource,
                                           reinterpret_cast<void**>(&events))) &&
            events != nullptr) {
            events->Unadvise(static_cast<IKorvanMemorySink*>(this), 0);
            events->Release();
        }
    }
    if (outputWindow != nullptr) {
        if (outputTab != 0) {
            outputWindow->CloseTab(outputTab);
            outputWindow->DeleteTab(outputTab);
        }
        outputWindow->Release();
        outputWindow = nullptr;
        outputTab = 0;
    }
    if (menuService != nullptr) {
        menuService->Unregister(static_cast<IKorvanMenuProvider*>(this));
        menuService->Release();
        menuService = nullptr;
    }
    if (toolbarService != nullptr) {
        toolbarService->Unregister(static_cast<IKorvanToolbarProvider*>(this));
        toolbarService->Release();
        toolbarService = nullptr;
    }
    if (host != nullptr) {
        UnregisterSettingsProvider();
        host->Release();
        host = nullptr;
    }
    if (platformServices != nullptr) {
        platform::SetPlatformServices(nullptr);
        platformServices->Release();
        platformServices = nullptr;
    }
    if (statusBar != nullptr) {
        const platform::WideText blank(" ");
        statusBar->StopProgress();
        statusBar->ClearProgress();
        statusBar->SetStatusText(3, blank.get());
        statusBar->SetStatusText(1, blank.get());
        statusBar->Release();
        statusBar = nullptr;
    }
    deviceFamily.reset();
    if (transport != nullptr) {
        transport->Close();
        transport.reset();
    }
    if (state != nullptr) WritePortSetting();
    instanceInitialised = 0;
    DisconnectMemoryImages();
    state.reset();
    if (toolbar != nullptr) {
        toolbar->Release();
        toolbar = nullptr;
    }
    deviceDatabase = nullptr;
    if (activePlugin == this) activePlugin = nullptr;
    return S_OK;
}
