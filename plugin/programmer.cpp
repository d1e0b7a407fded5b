// The operation requests of IKorvanProgrammer and the menu's Disable.
#include "plugin/boot_loader_intef.h"
#include "plugin/process_state.h"

HRESULT BootLoaderIntef::Request(std::int32_t operationCode, const char* statusWord) {
    // One operation at a time: a second worker would share the state and the port. The host can
    // still call in while the plug-in's own commands are greyed; such a request is ignored.
    if (state == nullptr || operationRunning == 1) return S_OK;
    state->operationCode = operationCode;
    StartOperation(statusWord);
    return S_OK;
}

HRESULT BootLoaderIntef::Enable() { return Request(kEnableOperation, "Enabling"); }
HRESULT BootLoaderIntef::Disable() { return Request(kDisableOperation, "Disabling"); }
HRESULT BootLoaderIntef::Program() { return Request(kProgramOperation, "Programming"); }
HRESULT BootLoaderIntef::Verify() { return Request(kVerifyOperation, "Verifying"); }
HRESULT BootLoaderIntef::Read() { return Request(kReadOperation, "Reading"); }
HRESULT BootLoaderIntef::BlankCheck() { return Request(kBlankCheckOperation, "Blank Checking"); }
HRESULT BootLoaderIntef::Erase() { return Request(kEraseOperation, "Erasing"); }

// Reserved3 answers for IKorvanToolExtension too: neither table implements it.
HRESULT BootLoaderIntef::Reserved3(std::int32_t) { return E_NOTIMPL; }
HRESULT BootLoaderIntef::Reserved4(std::int32_t, std::int32_t) { return S_OK; }
