// The host's device database and the two sub-objects the plug-in reads from its collections.
// Only some slots of these tables are used; the others are kept as placeholders that answer
// E_NOTIMPL so that every used method sits at the slot number the host gives it.
#pragma once

#include <cstdint>

#include "platform/com.h"

// {7A3E5C21-94D8-4B6F-8C12-5D0E9F3A6B44}
constexpr IID IID_DeviceDatabase =
    KN_GUID(0x7A3E5C21, 0x94D8, 0x4B6F, 0x8C, 0x12, 0x5D, 0x0E, 0x9F, 0x3A, 0x6B, 0x44);
// {48C4841D-BE41-46E5-A98B-61A10EFB48B7}
constexpr IID IID_ReservedMemoryDescription =
    KN_GUID(0x48C4841D, 0xBE41, 0x46E5, 0xA9, 0x8B, 0x61, 0xA1, 0x0E, 0xFB, 0x48, 0xB7);
// {BC227C41-6BA3-46C4-B47F-DFDCEF552603}
constexpr IID IID_ProcessorDescription =
    KN_GUID(0xBC227C41, 0x6BA3, 0x46C4, 0xB4, 0x7F, 0xDF, 0xDC, 0xEF, 0x55, 0x26, 0x03);

// Collection numbers of the sub-objects.
constexpr std::int32_t kReservedMemoryCollection = 183;
constexpr std::int32_t kProcessorCollection = 139;

// One unused method-table slot; `n` is its slot number.
#define KN_UNUSED_SLOT(n) \
    virtual HRESULT STDMETHODCALLTYPE UnusedSlot##n() { return E_NOTIMPL; }

struct DeviceDatabase : IUnknown {
    KN_UNUSED_SLOT(3)
    // Slot 4. `name` receives a CoTaskMemAlloc'ed UTF-16 text; the caller frees it.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceName(OLECHAR** name) = 0;
    KN_UNUSED_SLOT(5)
    // Slot 6. Numbered property of the selected device; 0 for a region the device lacks.
    virtual HRESULT STDMETHODCALLTYPE GetProperty(std::int32_t id, std::int32_t* value) = 0;
    // Slot 7. Numbered collection of sub-objects; the caller releases the enumerator.
    virtual HRESULT STDMETHODCALLTYPE GetCollection(std::int32_t id, IEnumUnknown** items) = 0;

protected:
    ~DeviceDatabase() = default;
};

struct ReservedMemoryDescription : IUnknown {
    KN_UNUSED_SLOT(3)
    KN_UNUSED_SLOT(4)
    // Slot 5. Program-memory units the device keeps for its own use.
    virtual HRESULT STDMETHODCALLTYPE GetReservedCount(std::int32_t* count) = 0;

protected:
    ~ReservedMemoryDescription() = default;
};

struct ProcessorDescription : IUnknown {
    KN_UNUSED_SLOT(3)
    // Slot 4.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceId(std::int32_t* id) = 0;
    KN_UNUSED_SLOT(5) KN_UNUSED_SLOT(6) KN_UNUSED_SLOT(7) KN_UNUSED_SLOT(8)
    KN_UNUSED_SLOT(9) KN_UNUSED_SLOT(10)
    // Slot 11.
    virtual HRESULT STDMETHODCALLTYPE GetOptionState(std::int32_t* state) = 0;
    KN_UNUSED_SLOT(12) KN_UNUSED_SLOT(13) KN_UNUSED_SLOT(14) KN_UNUSED_SLOT(15)
    KN_UNUSED_SLOT(16) KN_UNUSED_SLOT(17) KN_UNUSED_SLOT(18) KN_UNUSED_SLOT(19)
    KN_UNUSED_SLOT(20) KN_UNUSED_SLOT(21) KN_UNUSED_SLOT(22) KN_UNUSED_SLOT(23)
    KN_UNUSED_SLOT(24) KN_UNUSED_SLOT(25) KN_UNUSED_SLOT(26) KN_UNUSED_SLOT(27)
    KN_UNUSED_SLOT(28) KN_UNUSED_SLOT(29) KN_UNUSED_SLOT(30) KN_UNUSED_SLOT(31)
    KN_UNUSED_SLOT(32) KN_UNUSED_SLOT(33) KN_UNUSED_SLOT(34) KN_UNUSED_SLOT(35)
    KN_UNUSED_SLOT(36) KN_UNUSED_SLOT(37) KN_UNUSED_SLOT(38) KN_UNUSED_SLOT(39)
    KN_UNUSED_SLOT(40) KN_UNUSED_SLOT(41) KN_UNUSED_SLOT(42) KN_UNUSED_SLOT(43)
    KN_UNUSED_SLOT(44) KN_UNUSED_SLOT(45) KN_UNUSED_SLOT(46) KN_UNUSED_SLOT(47)
    KN_UNUSED_SLOT(48) KN_UNUSED_SLOT(49) KN_UNUSED_SLOT(50)
    // Slot 51. May fail with E_FAIL when the device has no block size.
    virtual HRESULT STDMETHODCALLTYPE GetBlockSize(std::int32_t* size) = 0;
    KN_UNUSED_SLOT(52) KN_UNUSED_SLOT(53) KN_UNUSED_SLOT(54) KN_UNUSED_SLOT(55)
    KN_UNUSED_SLOT(56) KN_UNUSED_SLOT(57)
    // Slot 58. Range alignment in addresses; 0 when the device does not give one.
    virtual HRESULT STDMETHODCALLTYPE GetAlignment(std::int32_t* alignment) = 0;

protected:
    ~ProcessorDescription() = default;
};

#undef KN_UNUSED_SLOT
