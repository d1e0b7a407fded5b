// The plug-in object's calls handed straight on: the operation requests of IKorvanProgrammer
// (and the menu's Disable), the lifecycle, and the pages.
#include "plugin/boot_loader_intef.h"

HRESULT BootLoaderIntef::Enable() { return context.Request(kEnableOperation, "Enabling"); }
HRESULT BootLoaderIntef::Disable() { return context.Request(kDisableOperation, "Disabling"); }
HRESULT BootLoaderIntef::Program() { return context.Request(kProgramOperation, "Programming"); }
HRESULT BootLoaderIntef::Verify() { return context.Request(kVerifyOperation, "Verifying"); }
HRESULT BootLoaderIntef::Read() { return context.Request(kReadOperation, "Reading"); }
HRESULT BootLoaderIntef::BlankCheck() {
    return context.Request(kBlankCheckOperation, "Blank Checking");
}
HRESULT BootLoaderIntef::Erase() { return context.Request(kEraseOperation, "Erasing"); }

// Reserved3 answers for IKorvanToolExtension too: neither table implements it.
HRESULT BootLoaderIntef::Reserved3(std::int32_t) { return E_NOTIMPL; }
HRESULT BootLoaderIntef::Reserved4(std::int32_t, std::int32_t) { return S_OK; }

HRESULT BootLoaderIntef::Initialize(std::int32_t) { return context.Initialize(); }
HRESULT BootLoaderIntef::Shutdown() { return context.Shutdown(); }

// Changes made by others need nothing from the plug-in: it reads the images when it runs.
HRESULT BootLoaderIntef::MemoryChanged(std::int32_t, std::int32_t, std::int32_t) { return S_OK; }

HRESULT BootLoaderIntef::AddPages(IKorvanPageAdder* adder) { return pages.AddPages(adder); }
