// Host-defined interfaces that a programmer plug-in implements, in the host's slot order
// (slots 0-2 are IUnknown's). Arguments the host passes but the plug-in never reads are kept so
// that every table has the host's layout.
#pragma once

#include <cstdint>

#include "platform/com.h"

struct IKorvanMenu;
struct IKorvanCommandState;
struct IKorvanToolbar;
struct IKorvanPageAdder;

// {CAEAA2BF-C591-4C36-8361-0DD891E79436}
constexpr IID IID_IKorvanToolPlugin =
    KN_GUID(0xCAEAA2BF, 0xC591, 0x4C36, 0x83, 0x61, 0x0D, 0xD8, 0x91, 0xE7, 0x94, 0x36);
// {1DA7DC2D-1435-4CA5-9ED1-B5A190810F27}
constexpr IID IID_IKorvanProgrammer =
    KN_GUID(0x1DA7DC2D, 0x1435, 0x4CA5, 0x9E, 0xD1, 0xB5, 0xA1, 0x90, 0x81, 0x0F, 0x27);
// {439CBC36-22D4-431C-8E42-389E667D1C30}
constexpr IID IID_IKorvanProgrammer2 =
    KN_GUID(0x439CBC36, 0x22D4, 0x431C, 0x8E, 0x42, 0x38, 0x9E, 0x66, 0x7D, 0x1C, 0x30);
// {855B0280-E3BB-11D3-9D8F-006008368E4D}
constexpr IID IID_IKorvanMenuProvider =
    KN_GUID(0x855B0280, 0xE3BB, 0x11D3, 0x9D, 0x8F, 0x00, 0x60, 0x08, 0x36, 0x8E, 0x4D);
// {B978BA78-DC06-4972-856A-213779EFE92D}
constexpr IID IID_IKorvanToolExtension =
    KN_GUID(0xB978BA78, 0xDC06, 0x4972, 0x85, 0x6A, 0x21, 0x37, 0x79, 0xEF, 0xE9, 0x2D);
// {A90B34D3-261F-4D46-83B0-FC973FDA5EEB}
constexpr IID IID_IKorvanPropertyPageProvider =
    KN_GUID(0xA90B34D3, 0x261F, 0x4D46, 0x83, 0xB0, 0xFC, 0x97, 0x3F, 0xDA, 0x5E, 0xEB);
// {F4ADAC3E-7D4A-45CA-A4DB-E11A0C576005}
constexpr IID IID_IKorvanMemorySink =
    KN_GUID(0xF4ADAC3E, 0x7D4A, 0x45CA, 0xA4, 0xDB, 0xE1, 0x1A, 0x0C, 0x57, 0x60, 0x05);
// {EF44DA61-EEB3-11D3-9D8F-006008368E4D}
constexpr IID IID_IKorvanToolbarProvider =
    KN_GUID(0xEF44DA61, 0xEEB3, 0x11D3, 0x9D, 0x8F, 0x00, 0x60, 0x08, 0x36, 0x8E, 0x4D);

struct IKorvanToolPlugin : IUnknown {
    // Slot 3. `name` receives a CoTaskMemAlloc'ed text; the caller frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE GetName(OLECHAR** name) = 0;
    // Slot 4. The host's services object; the plug-in queries it for IKorvanToolHost.
    virtual HRESULT STDMETHODCALLTYPE SetHost(IUnknown* host) = 0;
    // Slot 5. Called after SetHost, again whenever the selected device changes.
    virtual HRESULT STDMETHODCALLTYPE Initialize(std::int32_t reserved) = 0;
    // Slot 6.
    virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
    // Slot 7.
    virtual HRESULT STDMETHODCALLTYPE Ping() = 0;

protected:
    ~IKorvanToolPlugin() = default;
};

// Each operation returns as soon as it has been started; its outcome reaches the host through
// the output window, the status bar and the memory images.
struct IKorvanProgrammer : IUnknown {
    // Slots 3 and 4.
    virtual HRESULT STDMETHODCALLTYPE Reserved3(std::int32_t reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved4(std::int32_t reserved, std::int32_t extra) = 0;
    // Slots 5 to 10.
    virtual HRESULT STDMETHODCALLTYPE Program() = 0;
    virtual HRESULT STDMETHODCALLTYPE Verify() = 0;
    virtual HRESULT STDMETHODCALLTYPE Read() = 0;
    virtual HRESULT STDMETHODCALLTYPE BlankCheck() = 0;
    virtual HRESULT STDMETHODCALLTYPE Erase() = 0;
    virtual HRESULT STDMETHODCALLTYPE Enable() = 0;

protected:
    ~IKorvanProgrammer() = default;
};

// The second programmer interface has the first one's table.
using IKorvanProgrammer2 = IKorvanProgrammer;

struct IKorvanMenuProvider : IUnknown {
    // Slot 3. Adds the plug-in's entries to `menu`.
    virtual HRESULT STDMETHODCALLTYPE BuildMenu(IKorvanMenu* menu) = 0;
    // Slot 4. Removes every entry that BuildMenu added.
    virtual HRESULT STDMETHODCALLTYPE RemoveMenu(IKorvanMenu* menu) = 0;
    // Slot 5. The user chose command `id`.
    virtual HRESULT STDMETHODCALLTYPE ExecuteCommand(std::int32_t reserved, std::int32_t id) = 0;
    // Slot 6. The plug-in sets command `id` usable or greyed through `commandState`.
    virtual HRESULT STDMETHODCALLTYPE UpdateCommand(IKorvanCommandState* commandState,
                                                    std::int32_t id) = 0;

protected:
    ~IKorvanMenuProvider() = default;
};

struct IKorvanToolExtension : IUnknown {
    // Slots 3 and 4.
    virtual HRESULT STDMETHODCALLTYPE Reserved3(std::int32_t reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reserved4(std::int32_t reserved) = 0;

protected:
    ~IKorvanToolExtension() = default;
};

struct IKorvanPropertyPageProvider : IUnknown {
    // Slot 3. Creates the plug-in's settings pages and hands them to `adder`.
    virtual HRESULT STDMETHODCALLTYPE AddPages(IKorvanPageAdder* adder) = 0;

protected:
    ~IKorvanPropertyPageProvider() = default;
};

struct IKorvanMemorySink : IUnknown {
    // Slot 3. The host tells the sink that an image changed; the arguments are the host's.
    virtual HRESULT STDMETHODCALLTYPE MemoryChanged(std::int32_t a, std::int32_t b,
                                                    std::int32_t c) = 0;

protected:
    ~IKorvanMemorySink() = default;
};

struct IKorvanToolbarProvider : IUnknown {
    // Slot 3. Fills `toolbar` with the plug-in's bitmap and buttons; the plug-in keeps a reference.
    virtual HRESULT STDMETHODCALLTYPE CreateToolbar(IKorvanToolbar* toolbar) = 0;
    // Slot 4. Removes the buttons and drops the reference CreateToolbar took.
    virtual HRESULT STDMETHODCALLTYPE DestroyToolbar(IKorvanToolbar* toolbar) = 0;
    // Slot 5. The user pressed button `id`.
    virtual HRESULT STDMETHODCALLTYPE ToolbarCommand(std::int32_t reserved, std::int32_t id,
                                                     std::int32_t extra) = 0;
    // Slot 6.
    virtual HRESULT STDMETHODCALLTYPE Reserved6(std::int32_t reserved, std::int32_t extra) = 0;

protected:
    ~IKorvanToolbarProvider() = default;
};
