// Services that the host offers to a programmer plug-in, in the host's slot order (slots 0-2 are
// IUnknown's). Slots the plug-in never calls are placeholders answering E_NOTIMPL, so that every
// used method sits at its slot number. Every text passed in is owned by the caller and valid only
// during the call; the host copies what it keeps.
#pragma once

#include <cstdint>

#include "hostapi/memory_kinds.h"
#include "platform/com.h"

struct DeviceDatabase;
struct IKorvanMenuProvider;
struct IKorvanToolbarProvider;
struct IKorvanPropertyPageProvider;
struct IKorvanMemorySink;

// {107EB44C-D825-4B98-A56B-F4E2070B30D8}
constexpr IID IID_IKorvanToolHost =
    KN_GUID(0x107EB44C, 0xD825, 0x4B98, 0xA5, 0x6B, 0xF4, 0xE2, 0x07, 0x0B, 0x30, 0xD8);
// {0181B581-D6C1-4CC4-8B30-6835D2D6C71F}
constexpr IID IID_IKorvanOutputWindow =
    KN_GUID(0x0181B581, 0xD6C1, 0x4CC4, 0x8B, 0x30, 0x68, 0x35, 0xD2, 0xD6, 0xC7, 0x1F);
// {680B55D3-52F9-4BB9-AD37-ACAA56C1DBCC}
constexpr IID IID_IKorvanStatusBar =
    KN_GUID(0x680B55D3, 0x52F9, 0x4BB9, 0xAD, 0x37, 0xAC, 0xAA, 0x56, 0xC1, 0xDB, 0xCC);
// {D4349E35-0346-43AD-A178-24EDE8540EEB}
constexpr IID IID_IKorvanMenuService =
    KN_GUID(0xD4349E35, 0x0346, 0x43AD, 0xA1, 0x78, 0x24, 0xED, 0xE8, 0x54, 0x0E, 0xEB);
// {7A604E98-B80D-486E-B02B-D8DF4129F482}
constexpr IID IID_IKorvanToolbarService =
    KN_GUID(0x7A604E98, 0xB80D, 0x486E, 0xB0, 0x2B, 0xD8, 0xDF, 0x41, 0x29, 0xF4, 0x82);
// {29654A9B-A0BD-4B08-99BC-BED314308C62}
constexpr IID IID_IKorvanSettingsService =
    KN_GUID(0x29654A9B, 0xA0BD, 0x4B08, 0x99, 0xBC, 0xBE, 0xD3, 0x14, 0x30, 0x8C, 0x62);
// {16AD5CCD-CCA6-495B-94C7-590499417A35}
constexpr IID IID_IKorvanEventSource =
    KN_GUID(0x16AD5CCD, 0xCCA6, 0x495B, 0x94, 0xC7, 0x59, 0x04, 0x99, 0x41, 0x7A, 0x35);
// {50783DC1-3F1F-4489-9EA3-87E4EBDF670D}
constexpr IID IID_IKorvanMemoryImage =
    KN_GUID(0x50783DC1, 0x3F1F, 0x4489, 0x9E, 0xA3, 0x87, 0xE4, 0xEB, 0xDF, 0x67, 0x0D);

// Group under which a programmer registers its menu and toolbar.
// {BE6BAF30-9258-4EEF-9E44-06DF445BE98E}
constexpr GUID ProgrammerGroupId =
    KN_GUID(0xBE6BAF30, 0x9258, 0x4EEF, 0x9E, 0x44, 0x06, 0xDF, 0x44, 0x5B, 0xE9, 0x8E);

#define KN_PLACEHOLDER_SLOT(n) \
    virtual HRESULT STDMETHODCALLTYPE PlaceholderSlot##n() { return E_NOTIMPL; }

struct IKorvanMemoryImage;
struct IKorvanOutputWindow;
struct IKorvanStatusBar;

// The host's services object as the plug-in sees it after SetHost. The menu, toolbar and settings
// services and, on systems without Win32 user-interface services, IKnPlatformServices are reached
// by QueryInterface on it.
struct IKorvanToolHost : IUnknown {
    // Slot 3. The database describing the selected device. The pointer is lent: it stays valid
    // until the next Initialize or Shutdown of the plug-in and the plug-in does not release it.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceDatabase(DeviceDatabase** database) = 0;
    // Slot 4. The memory image of one kind (a MemoryKind); lent like the database.
    virtual HRESULT STDMETHODCALLTYPE GetMemoryImage(std::uint32_t kind,
                                                     IKorvanMemoryImage** image) = 0;
    KN_PLACEHOLDER_SLOT(5)
    KN_PLACEHOLDER_SLOT(6)
    // Slot 7. A counted reference; the caller releases it.
    virtual HRESULT STDMETHODCALLTYPE GetOutputWindow(IKorvanOutputWindow** window) = 0;
    // Slot 8. A counted reference; the caller releases it.
    virtual HRESULT STDMETHODCALLTYPE GetStatusBar(IKorvanStatusBar** statusBar) = 0;

protected:
    ~IKorvanToolHost() = default;
};

struct IKorvanOutputWindow : IUnknown {
    // Slot 3. Creates a tab named `name`; `id` receives its identifier, never 0.
    virtual HRESULT STDMETHODCALLTYPE CreateTab(std::int32_t* id, const OLECHAR* name,
                                                std::int32_t flags) = 0;
    // Slot 4.
    virtual HRESULT STDMETHODCALLTYPE DeleteTab(std::int32_t id) = 0;
    KN_PLACEHOLDER_SLOT(5)
    // Slot 6. Appends `text` to the tab; the plug-in passes -1, -1, -1, 0 for the rest.
    virtual HRESULT STDMETHODCALLTYPE WriteText(std::int32_t id, const OLECHAR* text,
                                                std::int32_t colour, std::int32_t background,
                                                std::int32_t style, std::int32_t flags) = 0;
    // Slot 7.
    virtual HRESULT STDMETHODCALLTYPE CloseTab(std::int32_t id) = 0;
    // Slot 8. Brings the tab forward.
    virtual HRESULT STDMETHODCALLTYPE ActivateTab(std::int32_t id) = 0;

protected:
    ~IKorvanOutputWindow() = default;
};

struct IKorvanStatusBar : IUnknown {
    // Slot 3. Text of status field `field` (the plug-in uses fields 1 and 3).
    virtual HRESULT STDMETHODCALLTYPE SetStatusText(std::int32_t field, const OLECHAR* text) = 0;
    KN_PLACEHOLDER_SLOT(4)
    // Slots 5-8: the progress display of a running operation, stepped every 250 ms.
    virtual HRESULT STDMETHODCALLTYPE StartProgress(const OLECHAR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearProgress() = 0;
    virtual HRESULT STDMETHODCALLTYPE StepProgress() = 0;
    virtual HRESULT STDMETHODCALLTYPE StopProgress() = 0;

protected:
    ~IKorvanStatusBar() = default;
};

struct IKorvanMenuService : IUnknown {
    // Slot 3. The host asks `provider` for its menu entries under `group`.
    virtual HRESULT STDMETHODCALLTYPE Register(IKorvanMenuProvider* provider, REFGUID group) = 0;
    // Slot 4.
    virtual HRESULT STDMETHODCALLTYPE Unregister(IKorvanMenuProvider* provider) = 0;

protected:
    ~IKorvanMenuService() = default;
};

struct IKorvanToolbarService : IUnknown {
    // Slot 3. The host creates a toolbar named `name` and asks `provider` to fill it.
    virtual HRESULT STDMETHODCALLTYPE Register(const OLECHAR* name,
                                               IKorvanToolbarProvider* provider,
                                               REFGUID group) = 0;
    // Slot 4.
    virtual HRESULT STDMETHODCALLTYPE Unregister(IKorvanToolbarProvider* provider) = 0;

protected:
    ~IKorvanToolbarService() = default;
};

struct IKorvanSettingsService : IUnknown {
    // Slot 3. Adds `provider`'s pages to the programmer-settings sheet under `name`.
    virtual HRESULT STDMETHODCALLTYPE RegisterProvider(const OLECHAR* name,
                                                       IKorvanPropertyPageProvider* provider,
                                                       std::int32_t flags) = 0;
    // Slot 4.
    virtual HRESULT STDMETHODCALLTYPE UnregisterProvider(
        IKorvanPropertyPageProvider* provider) = 0;
    // Slot 5. Success when the host holds `provider` (registered, its sheet possibly shown).
    virtual HRESULT STDMETHODCALLTYPE QueryProvider(IKorvanPropertyPageProvider* provider) = 0;
    KN_PLACEHOLDER_SLOT(6)
    // Slot 7. Shows the sheet with `provider`'s pages, at page `page`.
    virtual HRESULT STDMETHODCALLTYPE ShowSettings(IKorvanPropertyPageProvider* provider,
                                                   std::int32_t page) = 0;

protected:
    ~IKorvanSettingsService() = default;
};

// Change notifications of a memory image (and of the host as a whole).
struct IKorvanEventSource : IUnknown {
    // Slot 3. `sink` hears of changes made by others; the host keeps a reference until Unadvise.
    virtual HRESULT STDMETHODCALLTYPE Advise(IKorvanMemorySink* sink, std::int32_t cookie) = 0;
    // Slot 4.
    virtual HRESULT STDMETHODCALLTYPE Unadvise(IKorvanMemorySink* sink, std::int32_t cookie) = 0;
    // Slot 5. The owner of `sink` changed the image's contents; the host refreshes its views.
    virtual HRESULT STDMETHODCALLTYPE NotifyChanged(IKorvanMemorySink* sink) = 0;

protected:
    ~IKorvanEventSource() = default;
};

// One memory of the selected device as the host holds it, addressed in the host's units. Called
// from the plug-in's worker thread while an operation runs.
struct IKorvanMemoryImage : IUnknown {
    // Slot 3. Copies `count` bytes from `address` on into `buffer`; `done` receives the count.
    virtual HRESULT STDMETHODCALLTYPE ReadMemory(std::uint32_t address, std::uint32_t count,
                                                 std::uint8_t* buffer, std::uint32_t* done) = 0;
    // Slot 4. Copies `count` bytes from `buffer` into the image from `address` on.
    virtual HRESULT STDMETHODCALLTYPE WriteMemory(std::uint32_t address, std::uint32_t count,
                                                  const std::uint8_t* buffer,
                                                  std::uint32_t* done) = 0;

protected:
    ~IKorvanMemoryImage() = default;
};

#undef KN_PLACEHOLDER_SLOT
