// The class factory of BootLoaderIntef and the module's exports that hand it out and report
// whether the module may be unloaded.
#include <new>

#include "hostapi/bootloader_intef.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/process_state.h"

namespace {

class ClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Kept for the life of the module; only server locks hold the module.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                             void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* plugin = new (std::nothrow) BootLoaderIntef;
        if (plugin == nullptr) return E_OUTOFMEMORY;
        // The query's reference keeps the object; a failed query destroys it.
        plugin->AddRef();
        const HRESULT result = plugin->QueryInterface(iid, object);
        plugin->Release();
        return result;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++moduleLockCount;
        } else {
            --moduleLockCount;
        }
        return S_OK;
    }
};

ClassFactory classFactory;

// A caller may pass a null reference through the C interface of the exports.
bool IsNull(const void* volatile address) { return address == nullptr; }

}  // namespace

extern "C" HRESULT STDAPICALLTYPE
DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (IsNull(&clsid) || IsNull(&iid) || object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (clsid != CLSID_BootLoaderIntef) return CLASS_E_CLASSNOTAVAILABLE;
    return classFactory.QueryInterface(iid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return moduleLockCount == 0 ? S_OK : S_FALSE;
}
