// IUnknown for knqp's host objects. They belong to the session that made them and outlive every
// reference the plug-in takes, so the count is kept only to show what is still held.
#pragma once

#include <atomic>

#include "platform/com.h"

namespace knqp {

class ReferenceCount {
public:
    ULONG Add() { return ++count_; }
    ULONG Drop() { return --count_; }
    ULONG Held() const { return count_; }

private:
    std::atomic<ULONG> count_{0};
};

// AddRef and Release over a ReferenceCount member, and the references still held; each class
// answers QueryInterface itself.
#define KNQP_IUNKNOWN_METHODS(refs)                                        \
    ULONG STDMETHODCALLTYPE AddRef() override { return refs.Add(); }       \
    ULONG STDMETHODCALLTYPE Release() override { return refs.Drop(); }     \
    ULONG Held() const { return refs.Held(); }

// QueryInterface of an object that offers `offered` and IUnknown, both as `self`.
template <typename Interface>
HRESULT QueryOne(Interface* self, REFIID offered, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == offered) {
        *object = self;
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace knqp
