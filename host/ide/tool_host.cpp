/*
 * Answers the plug-in's requests for host services, either with one of its own two interfaces or
 * by passing the request to the part that implements it. The parts are borrowed pointers, while
 * the memory images are owned here, in a map keyed by kind. One observer is shared by the host,
 * its images and most of the parts.
 */
#include "host/ide/tool_host.h"

#include <string>

namespace knqp {

// Frees the images with their map; the parts are raw pointers and stay with whoever made them.
ToolHost::~ToolHost() = default;

HRESULT STDMETHODCALLTYPE ToolHost::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered with the same base as IKorvanToolHost each time: both bases lead to an
    // IUnknown, and COM compares objects by that pointer.
    if (iid == IID_IUnknown || iid == IID_IKorvanToolHost) {
        *object = static_cast<IKorvanToolHost*>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IID_IKorvanEventSource) {
        *object = static_cast<IKorvanEventSource*>(this);
        AddRef();
        return S_OK;
    }
    // From here on another object answers, and the reference is its own to count, so this host's
    // count is not raised.
    if (iid == IID_IKorvanMenuService) return parts_.menu->QueryInterface(iid, object);
    if (iid == IID_IKorvanToolbarService) {
        // `*object` was set to null above, so a host without a toolbar leaves a null pointer with
        // the error.
        return parts_.toolbar ? parts_.toolbar->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    if (iid == IID_IKorvanSettingsService) return parts_.settings->QueryInterface(iid, object);
    if (iid == IID_IKnPlatformServices) return parts_.system->QueryPlatformServices(iid, object);
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE ToolHost::GetDeviceDatabase(DeviceDatabase** database) {
    Reported reported(observer_, [] { return std::string("GetDeviceDatabase"); });
    if (!database) return E_POINTER;
    *database = parts_.database;
    return reported(parts_.database ? S_OK : E_FAIL);
}

HRESULT STDMETHODCALLTYPE ToolHost::GetMemoryImage(std::uint32_t kind,
                                                   IKorvanMemoryImage** image) {
    Reported reported(observer_,
                      [&] { return "GetMemoryImage(" + std::to_string(kind) + ")"; });
    if (!image) return E_POINTER;
    MemoryImage* found = Image(kind);
    *image = found;
    return reported(found ? S_OK : E_FAIL);
}

HRESULT STDMETHODCALLTYPE ToolHost::GetOutputWindow(IKorvanOutputWindow** window) {
    if (!window) return E_POINTER;
    return parts_.output->QueryInterface(IID_IKorvanOutputWindow, reinterpret_cast<void**>(window));
}

HRESULT STDMETHODCALLTYPE ToolHost::GetStatusBar(IKorvanStatusBar** statusBar) {
    if (!statusBar) return E_POINTER;
    return parts_.statusBar->QueryInterface(IID_IKorvanStatusBar,
                                            reinterpret_cast<void**>(statusBar));
}

// The host as a whole has no views to refresh; it accepts the sink and forgets it.
HRESULT STDMETHODCALLTYPE ToolHost::Advise(IKorvanMemorySink*, std::int32_t) {
    return Reported(observer_, [] { return std::string("HostAdvise"); })(S_OK);
}
HRESULT STDMETHODCALLTYPE ToolHost::Unadvise(IKorvanMemorySink*, std::int32_t cookie) {
    return Reported(observer_, [&] { return "HostUnadvise(" + std::to_string(cookie) + ")"; })(
        S_OK);
}
HRESULT STDMETHODCALLTYPE ToolHost::NotifyChanged(IKorvanMemorySink*) {
    return Reported(observer_, [] { return std::string("HostNotifyChanged"); })(S_OK);
}

void ToolHost::AddImage(std::unique_ptr<MemoryImage> image) {
    std::uint32_t kind = image->Kind();
    // An image added after Observe gets the current observer here; one added before gets it from
    // the loop in Observe. Either order works.
    image->Observe(observer_);
    // A second image of the same kind replaces and destroys the first, so pointers obtained
    // earlier from Image for that kind must no longer be used.
    images_[kind] = std::move(image);
}

void ToolHost::Observe(HostObserver* observer) {
    observer_ = observer;
    parts_.output->Observe(observer);
    parts_.statusBar->Observe(observer);
    parts_.menu->Observe(observer);
    // The toolbar is the one part that may be null here; the others are used without a test.
    if (parts_.toolbar) parts_.toolbar->Observe(observer);
    parts_.settings->Observe(observer);
    for (auto& [kind, image] : images_) image->Observe(observer);
}

MemoryImage* ToolHost::Image(std::uint32_t kind) {
    // Looked up with find, since `images_[kind]` would insert a null entry for an unknown kind and
    // the loop in Observe would then call through it.
    auto it = images_.find(kind);
    return it == images_.end() ? nullptr : it->second.get();
}

}  // namespace knqp
