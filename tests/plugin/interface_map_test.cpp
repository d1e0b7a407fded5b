// The object's COM identity: interface map, error-info answers, class factory and exports.
#include <gtest/gtest.h>

#include "hostapi/korvan.h"
#include "plugin/boot_loader_intef.h"

// These declarations must be kept in step with the exports by hand. C linkage carries no parameter
// types, so the linker would not notice a changed signature.
extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow();

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value, so after a failure
// the caller gets null. The tests keep the factory reference, and DllCanUnloadNow is still
// expected to answer S_OK, so that reference alone must not hold the module.
IClassFactory* Factory() {
    void* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_BootLoaderIntef, IID_IClassFactory, &factory), S_OK);
    return static_cast<IClassFactory*>(factory);
}

// The caller owns the one reference returned and has to release it. An object left alive would
// make the module test's first DllCanUnloadNow answer S_FALSE when both run in one process.
IUnknown* Create() {
    void* object = nullptr;
    EXPECT_EQ(Factory()->CreateInstance(nullptr, IID_IUnknown, &object), S_OK);
    return static_cast<IUnknown*>(object);
}

// Gives the new reference back at once, so the pointer is borrowed and valid only while the caller
// still holds the object. That lets tests compare interface pointers without disturbing the count.
void* Query(IUnknown* object, REFIID iid) {
    void* result = nullptr;
    if (FAILED(object->QueryInterface(iid, &result))) return nullptr;
    static_cast<IUnknown*>(result)->Release();
    return result;
}

// Creation leaves the count at 1, a query raises it to 2, and releasing through the queried
// interface returns 1. The final 0 shows that the interfaces share one count and no query leaked.
TEST(InterfaceMap, AnswersEveryEntryAndCountsTheReference) {
    IUnknown* object = Create();
    const IID entries[] = {IID_IBootLoaderIntef,          IID_ISupportErrorInfo,
                           IID_IKorvanToolPlugin,         IID_IKorvanProgrammer,
                           IID_IKorvanMenuProvider,       IID_IKorvanToolExtension,
                           IID_IKorvanPropertyPageProvider, IID_IKorvanProgrammer2,
                           IID_IKorvanMemorySink,         IID_IKorvanToolbarProvider};
    for (const IID& iid : entries) {
        void* result = nullptr;
        ASSERT_EQ(object->QueryInterface(iid, &result), S_OK);
        ASSERT_NE(result, nullptr);
        // The query added one reference on top of ours.
        EXPECT_EQ(static_cast<IUnknown*>(result)->Release(), 1u);
    }
    EXPECT_EQ(object->Release(), 0u);
}

// COM identifies an object by its IUnknown pointer, so asking any of its interfaces for IUnknown
// must give the same address. Other interfaces may sit at different addresses, as the plugin and
// menu ones do here.
TEST(InterfaceMap, SharedAndDistinctTables) {
    IUnknown* object = Create();
    EXPECT_EQ(Query(object, IID_IKorvanProgrammer), Query(object, IID_IKorvanProgrammer2));
    EXPECT_EQ(Query(object, IID_IUnknown), Query(object, IID_IBootLoaderIntef));
    EXPECT_EQ(Query(object, IID_IUnknown), static_cast<void*>(object));
    EXPECT_NE(Query(object, IID_IKorvanToolPlugin), Query(object, IID_IKorvanMenuProvider));
    // Every table answers for the whole object.
    auto* menu = static_cast<IUnknown*>(Query(object, IID_IKorvanMenuProvider));
    EXPECT_EQ(Query(menu, IID_IUnknown), static_cast<void*>(object));
    object->Release();
}

TEST(InterfaceMap, RefusesOthersWithNullResult) {
    IUnknown* object = Create();
    const IID unknownIid = KN_GUID(0x12345678, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8);
    // Starts as a non-null value, so finding null afterwards proves that the refused query cleared
    // it.
    void* result = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(object->QueryInterface(unknownIid, &result), E_NOINTERFACE);
    EXPECT_EQ(result, nullptr);
    // A host interface is not one of ours.
    result = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(object->QueryInterface(IID_IKorvanToolHost, &result), E_NOINTERFACE);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IKorvanToolPlugin, nullptr), E_POINTER);
    // A count of 0 here shows that none of the refused queries added a reference.
    EXPECT_EQ(object->Release(), 0u);
}

// S_FALSE counts as success for SUCCEEDED, so the answers are compared by exact value.
TEST(InterfaceMap, ErrorInfoOnlyForOwnInterface) {
    IUnknown* object = Create();
    auto* info = static_cast<ISupportErrorInfo*>(Query(object, IID_ISupportErrorInfo));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IBootLoaderIntef), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IKorvanToolPlugin), S_FALSE);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    object->Release();
}

// The reserved slots do not answer alike: Reserved4 gives E_NOTIMPL on the extension interface but
// S_OK on the programmer one.
TEST(InterfaceMap, UnimplementedSlots) {
    IUnknown* object = Create();
    auto* extension = static_cast<IKorvanToolExtension*>(Query(object, IID_IKorvanToolExtension));
    EXPECT_EQ(extension->Reserved3(0), E_NOTIMPL);
    EXPECT_EQ(extension->Reserved4(0), E_NOTIMPL);
    auto* programmer = static_cast<IKorvanProgrammer*>(Query(object, IID_IKorvanProgrammer));
    EXPECT_EQ(programmer->Reserved3(0), E_NOTIMPL);
    EXPECT_EQ(programmer->Reserved4(0, 0), S_OK);
    auto* plugin = static_cast<IKorvanToolPlugin*>(Query(object, IID_IKorvanToolPlugin));
    EXPECT_EQ(plugin->Ping(), S_OK);
    OLECHAR* name = nullptr;
    ASSERT_EQ(plugin->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)),
              u"Vantrel Quick Programmer Beta");
    CoTaskMemFree(name);
    object->Release();
}

// Each refusal has its own code, and a null result pointer is E_POINTER from the factory but
// E_INVALIDARG from DllGetClassObject. The object variable is set to 0x1 again before the
// unsupported interface is asked for, to show that it is cleared there too.
TEST(ClassFactory, CreatesOnlyPlainInstancesOfItsClass) {
    IClassFactory* factory = Factory();
    void* object = reinterpret_cast<void*>(0x1);
    IUnknown* outer = Create();
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    outer->Release();
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKorvanToolHost, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    const CLSID other = KN_GUID(0x6145A980, 0xF470, 0x4191, 0x8D, 0xEB, 0xF7, 0x6A, 0xDD, 0x5D,
                                0x57, 0xB0);
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(DllGetClassObject(CLSID_BootLoaderIntef, IID_IClassFactory, nullptr),
              E_INVALIDARG);
}

// Live objects and server locks each hold the module on their own, so both are raised and dropped
// separately. This relies on earlier tests having released what they created.
TEST(ClassFactory, ModuleStaysWhileObjectsOrLocksExist) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    IUnknown* object = Create();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    object->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // A failed creation leaves nothing behind.
    void* none = nullptr;
    // The factory must drop whatever it built when the requested interface is refused, or the
    // module could not be unloaded again.
    Factory()->CreateInstance(nullptr, IID_IKorvanToolHost, &none);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    Factory()->LockServer(1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    Factory()->LockServer(0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
