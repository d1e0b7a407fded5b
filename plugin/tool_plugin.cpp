// The plug-in's name, its host and the liveness check.
#include <cstring>

#include "hostapi/host_services.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/platform_link.h"

namespace {
constexpr char16_t kPluginName[] = u"Vantrel Quick Programmer Beta";
}

HRESULT BootLoaderIntef::GetName(OLECHAR** name) {
    if (name == nullptr) return E_POINTER;
    *name = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof(kPluginName)));
    if (*name == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < sizeof(kPluginName) / sizeof(kPluginName[0]); ++i) {
        (*name)[i] = static_cast<OLECHAR>(kPluginName[i]);
    }
    return S_OK;
}

HRESULT BootLoaderIntef::SetHost(IUnknown* hostObject) { return context.SetHost(hostObject); }

HRESULT OperationContext::SetHost(IUnknown* hostObject) {
    links.Host().Reset();
    if (hostObject == nullptr) return E_POINTER;
    const HRESULT result = links.Host().Query(hostObject, IID_IKorvanToolHost);
    ConnectPlatformServices(links, hostObject);
    return result;
}

HRESULT BootLoaderIntef::Ping() { return S_OK; }
