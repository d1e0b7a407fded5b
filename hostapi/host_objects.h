// Objects the host hands to a plug-in's callbacks: its menu, the state of one command, a toolbar
// and the adder of settings pages. Slot order as the host lays them out; unused slots are
// placeholders answering E_NOTIMPL.
#pragma once

#include <cstdint>

#include "platform/com.h"

#ifdef _WIN32
#include <prsht.h>
#else
// A settings page as IKnPlatformServices::CreatePage hands it out.
using HPROPSHEETPAGE = void*;
#endif

// {E5FBB9DC-9CC2-430D-AE14-0C4DC7CA8C42}
constexpr IID IID_IKorvanMenu =
    KN_GUID(0xE5FBB9DC, 0x9CC2, 0x430D, 0xAE, 0x14, 0x0C, 0x4D, 0xC7, 0xCA, 0x8C, 0x42);
// {661C0924-0F2D-42E8-A9F9-77A0F79F8561}
constexpr IID IID_IKorvanCommandState =
    KN_GUID(0x661C0924, 0x0F2D, 0x42E8, 0xA9, 0xF9, 0x77, 0xA0, 0xF7, 0x9F, 0x85, 0x61);
// {F879CD87-EC39-4A33-9F65-54118D5A7495}
constexpr IID IID_IKorvanToolbar =
    KN_GUID(0xF879CD87, 0xEC39, 0x4A33, 0x9F, 0x65, 0x54, 0x11, 0x8D, 0x5A, 0x74, 0x95);
// {5F28F922-DDAD-4D7E-ABCE-397B064AA08F}
constexpr IID IID_IKorvanPageAdder =
    KN_GUID(0x5F28F922, 0xDDAD, 0x4D7E, 0xAB, 0xCE, 0x39, 0x7B, 0x06, 0x4A, 0xA0, 0x8F);

// One menu entry; eight 32-bit fields on the 32-bit host.
struct KorvanMenuItem {
    std::int32_t commandId;  // a separator's is its position in the plug-in's list
    std::uint32_t flags;     // kMenuItemFlags
    std::int32_t kind;       // kMenuSeparator or kMenuText
    std::int32_t reserved3;
    std::int32_t reserved4;
    const OLECHAR* text;  // text entries only; valid during AddItem
    std::int32_t reserved6;
    std::int32_t reserved7;
};
constexpr std::uint32_t kMenuItemFlags = 0x80000040u;
constexpr std::int32_t kMenuText = 0;
constexpr std::int32_t kMenuSeparator = 1;

// One toolbar button; eight 32-bit fields on the 32-bit host.
struct KorvanToolbarButton {
    std::int32_t commandId;
    std::int32_t reserved1;
    std::int32_t imageSelector;  // 1, 2, 4: images of the bitmap handed to AddBitmap
    std::int32_t reserved3;
    std::int32_t reserved4;
    std::int32_t reserved5;
    const OLECHAR* caption;  // valid during AddButton
    std::int32_t reserved7;
};

#define KN_PLACEHOLDER_SLOT(n) \
    virtual HRESULT STDMETHODCALLTYPE PlaceholderSlot##n() { return E_NOTIMPL; }

struct IKorvanMenu : IUnknown {
    // Slot 3.
    virtual HRESULT STDMETHODCALLTYPE AddItem(const KorvanMenuItem* item) = 0;
    KN_PLACEHOLDER_SLOT(4)
    // Slot 5. Removes the entry with command identifier `id`.
    virtual HRESULT STDMETHODCALLTYPE RemoveItem(std::int32_t id) = 0;

protected:
    ~IKorvanMenu() = default;
};

struct IKorvanCommandState : IUnknown {
    KN_PLACEHOLDER_SLOT(3)
    KN_PLACEHOLDER_SLOT(4)
    KN_PLACEHOLDER_SLOT(5)
    KN_PLACEHOLDER_SLOT(6)
    // Slot 7. `disabled` 1 greys command `id`, 0 makes it usable.
    virtual HRESULT STDMETHODCALLTYPE SetCommandState(std::int32_t id, std::int32_t disabled) = 0;

protected:
    ~IKorvanCommandState() = default;
};

struct IKorvanToolbar : IUnknown {
    // Slot 3. `count` button images side by side in `bitmap`; pixels of `maskColour` (0xRRGGBB)
    // are transparent. On Windows `bitmap` is a bitmap handle; elsewhere it points to a whole BMP
    // file in memory (its size is in the file header), valid during the call.
    virtual HRESULT STDMETHODCALLTYPE AddBitmap(std::int32_t count, HBITMAP bitmap,
                                                std::int32_t reserved,
                                                std::uint32_t maskColour) = 0;
    // Slot 4.
    virtual HRESULT STDMETHODCALLTYPE AddButton(const KorvanToolbarButton* button) = 0;
    // Slot 5.
    virtual HRESULT STDMETHODCALLTYPE RemoveButton(std::int32_t id) = 0;
    KN_PLACEHOLDER_SLOT(6)
    KN_PLACEHOLDER_SLOT(7)
    KN_PLACEHOLDER_SLOT(8)
    // Slot 9. `disabled` 1 greys button `id`, 0 makes it usable.
    virtual HRESULT STDMETHODCALLTYPE SetButtonState(std::int32_t id, std::int32_t disabled) = 0;

protected:
    ~IKorvanToolbar() = default;
};

struct IKorvanPageAdder : IUnknown {
    // Slot 3. Adds `count` pages, in order, to the sheet the host is building.
    virtual HRESULT STDMETHODCALLTYPE AddPropertyPages(std::int32_t count,
                                                       HPROPSHEETPAGE* pages) = 0;

protected:
    ~IKorvanPageAdder() = default;
};

#undef KN_PLACEHOLDER_SLOT
