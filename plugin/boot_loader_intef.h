// The plug-in object: the one COM object the host creates. It answers the host's plug-in
// interfaces and hands each call on to the operation context or the pages' host it owns.
#pragma once

#include <cstdint>

#include "hostapi/bootloader_intef.h"
#include "hostapi/plugin_interfaces.h"
#include "platform/com.h"
#include "plugin/operation_context.h"
#include "plugin/settings_pages_host.h"

class BootLoaderIntef final : public IBootLoaderIntef,
                              public ISupportErrorInfo,
                              public IKorvanToolPlugin,
                              public IKorvanProgrammer,
                              public IKorvanMenuProvider,
                              public IKorvanToolExtension,
                              public IKorvanPropertyPageProvider,
                              public IKorvanMemorySink,
                              public IKorvanToolbarProvider {
public:
    BootLoaderIntef();
    ~BootLoaderIntef();
    BootLoaderIntef(const BootLoaderIntef&) = delete;
    BootLoaderIntef& operator=(const BootLoaderIntef&) = delete;

    // IUnknown, for every table.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    // IKorvanToolPlugin
    HRESULT STDMETHODCALLTYPE GetName(OLECHAR** name) override;
    HRESULT STDMETHODCALLTYPE SetHost(IUnknown* hostObject) override;
    HRESULT STDMETHODCALLTYPE Initialize(std::int32_t reserved) override;
    HRESULT STDMETHODCALLTYPE Shutdown() override;
    HRESULT STDMETHODCALLTYPE Ping() override;

    // IKorvanProgrammer (and IKorvanProgrammer2); Reserved3 also serves IKorvanToolExtension.
    HRESULT STDMETHODCALLTYPE Reserved3(std::int32_t reserved) override;
    HRESULT STDMETHODCALLTYPE Reserved4(std::int32_t reserved, std::int32_t extra) override;
    HRESULT STDMETHODCALLTYPE Program() override;
    HRESULT STDMETHODCALLTYPE Verify() override;
    HRESULT STDMETHODCALLTYPE Read() override;
    HRESULT STDMETHODCALLTYPE BlankCheck() override;
    HRESULT STDMETHODCALLTYPE Erase() override;
    HRESULT STDMETHODCALLTYPE Enable() override;
    // Reached from the menu only.
    HRESULT Disable();

    // IKorvanMenuProvider
    HRESULT STDMETHODCALLTYPE BuildMenu(IKorvanMenu* menu) override;
    HRESULT STDMETHODCALLTYPE RemoveMenu(IKorvanMenu* menu) override;
    HRESULT STDMETHODCALLTYPE ExecuteCommand(std::int32_t reserved, std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE UpdateCommand(IKorvanCommandState* commandState,
                                            std::int32_t id) override;

    // IKorvanToolExtension
    HRESULT STDMETHODCALLTYPE Reserved4(std::int32_t reserved) override;

    // IKorvanPropertyPageProvider
    HRESULT STDMETHODCALLTYPE AddPages(IKorvanPageAdder* adder) override;

    // IKorvanMemorySink
    HRESULT STDMETHODCALLTYPE MemoryChanged(std::int32_t a, std::int32_t b,
                                            std::int32_t c) override;

    // IKorvanToolbarProvider
    HRESULT STDMETHODCALLTYPE CreateToolbar(IKorvanToolbar* hostToolbar) override;
    HRESULT STDMETHODCALLTYPE DestroyToolbar(IKorvanToolbar* hostToolbar) override;
    HRESULT STDMETHODCALLTYPE ToolbarCommand(std::int32_t reserved, std::int32_t id,
                                             std::int32_t extra) override;
    HRESULT STDMETHODCALLTYPE Reserved6(std::int32_t reserved, std::int32_t extra) override;

    // What the object hands its calls on to.
    OperationContext& Context() { return context; }
    SettingsPagesHost& Pages() { return pages; }

private:
    static constexpr int kMenuItemCapacity = 50;
    static constexpr ULONG kDestroying = 0x40000000;
    ULONG refCount = 0;
    std::int32_t menuItemIds[kMenuItemCapacity] = {};
    std::uint32_t menuItemCount = 0;
    // The context is built first and goes last: the pages reach it until they go.
    OperationContext context;
    SettingsPagesHost pages;
};

