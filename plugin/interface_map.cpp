// Identity of the plug-in object: its interface map, reference count and error-info answer.
#include "plugin/boot_loader_intef.h"
#include "plugin/process_state.h"

BootLoaderIntef::BootLoaderIntef()
    : context(PluginTables{static_cast<IKorvanMenuProvider*>(this),
                           static_cast<IKorvanToolbarProvider*>(this),
                           static_cast<IKorvanMemorySink*>(this)},
              pages),
      pages(context, static_cast<IKorvanPropertyPageProvider*>(this)) {
    ++moduleLockCount;
}

BootLoaderIntef::~BootLoaderIntef() {
    // A host that let go without Shutdown still gets everything back. The calls made meanwhile
    // may count references; none of them may bring this object to zero again.
    refCount = kDestroying;
    if (context.Holding()) Shutdown();
    --moduleLockCount;
}

HRESULT BootLoaderIntef::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    // Lookup order of the map; the first entry also answers IUnknown.
    if (iid == IID_IBootLoaderIntef || iid == IID_IUnknown) {
        *object = static_cast<IBootLoaderIntef*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
        *object = static_cast<ISupportErrorInfo*>(this);
    } else if (iid == IID_IKorvanToolPlugin) {
        *object = static_cast<IKorvanToolPlugin*>(this);
    } else if (iid == IID_IKorvanProgrammer || iid == IID_IKorvanProgrammer2) {
        *object = static_cast<IKorvanProgrammer*>(this);
    } else if (iid == IID_IKorvanMenuProvider) {
        *object = static_cast<IKorvanMenuProvider*>(this);
    } else if (iid == IID_IKorvanToolExtension) {
        *object = static_cast<IKorvanToolExtension*>(this);
    } else if (iid == IID_IKorvanPropertyPageProvider) {
        *object = static_cast<IKorvanPropertyPageProvider*>(this);
    } else if (iid == IID_IKorvanMemorySink) {
        *object = static_cast<IKorvanMemorySink*>(this);
    } else if (iid == IID_IKorvanToolbarProvider) {
        *object = static_cast<IKorvanToolbarProvider*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// Apartment-threaded: only the host's thread counts references.
ULONG BootLoaderIntef::AddRef() { return ++refCount; }

ULONG BootLoaderIntef::Release() {
    if (refCount >= kDestroying) return --refCount;
    const ULONG count = --refCount;
    if (count == 0) delete this;
    return count;
}

HRESULT BootLoaderIntef::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IID_IBootLoaderIntef ? S_OK : S_FALSE;
}
