// One counted reference to a host object, given back exactly once: when reset, replaced or
// destroyed. Every reference the plug-in keeps lives in one of these.
#pragma once

#include "platform/com.h"

template <typename Interface>
class HostRef {
public:
    HostRef() = default;
    ~HostRef() { Reset(); }
    HostRef(const HostRef&) = delete;
    HostRef& operator=(const HostRef&) = delete;

    Interface* get() const { return object; }
    Interface* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

    void Reset() {
        Interface* old = object;
        object = nullptr;
        if (old != nullptr) old->Release();
    }
    // Keeps a reference of its own to `shared` (which may be null).
    void Share(Interface* shared) {
        if (shared != nullptr) shared->AddRef();
        Reset();
        object = shared;
    }
    // For a call that hands out a reference through `Interface**`; a failed call must leave it
    // null, which the caller ensures with Failed().
    Interface** Receive() {
        Reset();
        return &object;
    }
    // Asks `from` for `iid`; on failure nothing is kept, whatever the callee wrote.
    HRESULT Query(IUnknown* from, REFIID iid) {
        Reset();
        if (from == nullptr) return E_POINTER;
        void* raw = nullptr;
        const HRESULT result = from->QueryInterface(iid, &raw);
        if (SUCCEEDED(result)) object = static_cast<Interface*>(raw);
        return object != nullptr ? result : (FAILED(result) ? result : E_NOINTERFACE);
    }

private:
    Interface* object = nullptr;
};
