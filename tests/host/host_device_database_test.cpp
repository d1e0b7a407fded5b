// The host's database object, called as the plug-in calls it: through method-table slots.
#include <gtest/gtest.h>

#include <string>

#include "formats/device_database_file.h"
#include "host/ide/device_database.h"

namespace {

const char kDevices[] = R"(
[[device]]
name = "KÉ-1"
family = 176
program_end = 0x7FFF
reserved_units = 12
[device.processor]
device_id = 0x1234
option_state = 3
block_size = 16
alignment = 8

[[device]]
name = "BARE"
family = 128
[device.processor]
block_size_fails = true
)";

class HostDatabase : public ::testing::Test {
protected:
    HostDatabase()
        : file(formats::ParseDeviceDatabase(kDevices, "t.toml")),
          full(host::CreateDeviceDatabase(*file.Find("KÉ-1"))),
          bare(host::CreateDeviceDatabase(*file.Find("BARE"))) {}
    ~HostDatabase() override {
        EXPECT_EQ(full->Release(), 0u);
        EXPECT_EQ(bare->Release(), 0u);
    }

    // The first item of a collection, queried for `iid`; null when there is none.
    template <typename Interface>
    static Interface* First(DeviceDatabase* database, std::int32_t id, REFIID iid) {
        IEnumUnknown* items = nullptr;
        EXPECT_EQ(database->GetCollection(id, &items), S_OK);
        IUnknown* item = nullptr;
        ULONG fetched = 0;
        const HRESULT next = items->Next(1, &item, &fetched);
        items->Release();
        if (fetched == 0) {
            EXPECT_EQ(next, S_FALSE);
            return nullptr;
        }
        EXPECT_EQ(next, S_OK);
        void* object = nullptr;
        EXPECT_EQ(item->QueryInterface(iid, &object), S_OK);
        item->Release();
        return static_cast<Interface*>(object);
    }

    formats::DeviceDatabaseFile file;
    DeviceDatabase* full;
    DeviceDatabase* bare;
};

// Calls slot `slot` of `object` with one out value, as a caller that knows only slot numbers.
template <typename... Args>
HRESULT CallSlot(void* object, int slot, Args... args) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Method>(table[slot])(object, args...);
}

TEST_F(HostDatabase, AnswersAtTheSlotsTheHostGivesThem) {
    std::int32_t value = 0;
    EXPECT_EQ(CallSlot(full, 6, std::int32_t{5}, &value), S_OK);
    EXPECT_EQ(value, 0x7FFF);
    OLECHAR* name = nullptr;
    EXPECT_EQ(CallSlot(full, 4, &name), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name[0], OLECHAR('K'));
    CoTaskMemFree(name);
    IEnumUnknown* items = nullptr;
    EXPECT_EQ(CallSlot(full, 7, kProcessorCollection, &items), S_OK);
    ASSERT_NE(items, nullptr);
    items->Release();
    EXPECT_EQ(CallSlot(full, 3), E_NOTIMPL);
    EXPECT_EQ(CallSlot(full, 5), E_NOTIMPL);

    auto* processor =
        First<ProcessorDescription>(full, kProcessorCollection, IID_ProcessorDescription);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(CallSlot(processor, 4, &value), S_OK);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(CallSlot(processor, 11, &value), S_OK);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(CallSlot(processor, 51, &value), S_OK);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(CallSlot(processor, 58, &value), S_OK);
    EXPECT_EQ(value, 8);
    for (int slot : {3, 5, 10, 12, 50, 52, 57}) EXPECT_EQ(CallSlot(processor, slot), E_NOTIMPL);
    processor->Release();

    auto* reserved = First<ReservedMemoryDescription>(full, kReservedMemoryCollection,
                                                      IID_ReservedMemoryDescription);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(CallSlot(reserved, 5, &value), S_OK);
    EXPECT_EQ(value, 12);
    reserved->Release();
}

TEST_F(HostDatabase, GivesTheNameInUtf16ForTheCallerToFree) {
    OLECHAR* name = nullptr;
    ASSERT_EQ(full->GetDeviceName(&name), S_OK);
    const std::u16string expected = u"K\u00C9-1";
    ASSERT_EQ(std::char_traits<OLECHAR>::length(name), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(static_cast<char16_t>(name[i]), expected[i]);
    }
    CoTaskMemFree(name);
}

TEST_F(HostDatabase, AnswersZeroForPropertiesNotGiven) {
    std::int32_t value = -1;
    EXPECT_EQ(bare->GetProperty(68, &value), S_OK);
    EXPECT_EQ(value, 128);
    EXPECT_EQ(bare->GetProperty(5, &value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(bare->GetProperty(153, &value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(bare->GetProperty(5, nullptr), E_POINTER);
}

TEST_F(HostDatabase, CollectionsHoldOnlyTheSubObjectsTheDeviceHas) {
    EXPECT_EQ(First<ReservedMemoryDescription>(bare, kReservedMemoryCollection,
                                               IID_ReservedMemoryDescription),
              nullptr);
    auto* processor =
        First<ProcessorDescription>(bare, kProcessorCollection, IID_ProcessorDescription);
    ASSERT_NE(processor, nullptr);
    std::int32_t size = 0;
    EXPECT_EQ(processor->GetBlockSize(&size), E_FAIL);
    void* other = nullptr;
    EXPECT_EQ(processor->QueryInterface(IID_ReservedMemoryDescription, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    processor->Release();

    IEnumUnknown* items = reinterpret_cast<IEnumUnknown*>(1);
    EXPECT_EQ(bare->GetCollection(5, &items), E_FAIL);
    EXPECT_EQ(items, nullptr);
}

TEST_F(HostDatabase, EnumeratorFollowsTheComRules) {
    IEnumUnknown* items = nullptr;
    ASSERT_EQ(full->GetCollection(kProcessorCollection, &items), S_OK);
    IUnknown* got[3] = {};
    ULONG fetched = 9;
    EXPECT_EQ(items->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(items->Next(1, got + 1, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(items->Reset(), S_OK);
    EXPECT_EQ(items->Skip(2), S_FALSE);
    EXPECT_EQ(items->Reset(), S_OK);
    IEnumUnknown* copy = nullptr;
    ASSERT_EQ(items->Clone(&copy), S_OK);
    items->Release();
    // The copy keeps its own references: its item outlives the original enumerator.
    EXPECT_EQ(copy->Next(1, got + 1, nullptr), S_OK);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(copy->Release(), 0u);
    EXPECT_EQ(got[1]->Release(), 1u);
    EXPECT_EQ(got[0]->Release(), 0u);
}

TEST_F(HostDatabase, AnswersIUnknownAndItsOwnInterfaceOnly) {
    void* object = nullptr;
    EXPECT_EQ(full->QueryInterface(IID_DeviceDatabase, &object), S_OK);
    EXPECT_EQ(object, full);
    EXPECT_EQ(full->Release(), 1u);
    EXPECT_EQ(full->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(full->Release(), 1u);
    EXPECT_EQ(full->QueryInterface(IID_ProcessorDescription, &object), E_NOINTERFACE);
}

}  // namespace
