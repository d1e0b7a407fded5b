// Every method sits at the slot number the host gives it: each call here goes through the raw
// method table by slot number, as a binary caller's does, and is recognised by what it does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/interfaces/loaded_module.h"
#include "tests/interfaces/source_device.h"
#include "tests/support/ide_host.h"

namespace testhost {
namespace {

using ::testing::ElementsAre;

// `this` travels as the first argument of a method-table entry.
template <typename... Args>
HRESULT CallSlot(void* object, int slot, Args... args) {
    using Entry = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
    // An interface pointer leads to an object that begins with the address of its method table.
    // Slots 0 to 2 are QueryInterface, AddRef and Release, so an interface derived straight from
    // IUnknown has its first own method at 3. The call's type is built from the arguments as
    // written, so the compiler cannot check their number or width against the real method.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Entry>(table[slot])(object, args...);
}

// Gives each test a host whose log tells which method a slot reached. Run empties the log, makes
// one call, checks its result and returns the calls logged, so the list holds that call's effects
// alone.
class HostSlots : public ::testing::Test {
protected:
    HostSlots() : host(SourceDevice()) {}
    std::vector<std::string> Run(const std::function<HRESULT()>& call, HRESULT expected = S_OK) {
        host.log.Clear();
        EXPECT_EQ(call(), expected);
        return host.log.Calls();
    }
    IdeHost host;
};

TEST_F(HostSlots, ServicesTheHostOffers) {
    void* toolHost = host.Interface();
    IKorvanMemoryImage* image = nullptr;
    EXPECT_THAT(Run([&] { return CallSlot(toolHost, 4, 0x40u, &image); }),
                ElementsAre("GetMemoryImage(64)"));
    // Image returns the object's own class, so it is cast to the interface before comparing; an
    // object with several bases may have a different address for each interface.
    EXPECT_EQ(image, static_cast<IKorvanMemoryImage*>(host.Image(kIdMemory)));
    IKorvanOutputWindow* window = nullptr;
    CallSlot(toolHost, 7, &window);
    EXPECT_EQ(window, static_cast<IKorvanOutputWindow*>(&host.outputWindow));
    IKorvanStatusBar* bar = nullptr;
    CallSlot(toolHost, 8, &bar);
    EXPECT_EQ(bar, static_cast<IKorvanStatusBar*>(&host.statusBar));
    for (int slot : {5, 6}) EXPECT_EQ(CallSlot(toolHost, slot), E_NOTIMPL) << slot;

    void* output = window;
    EXPECT_THAT(Run([&] { return CallSlot(output, 4, 3); }), ElementsAre("DeleteTab(3)"));
    EXPECT_EQ(CallSlot(output, 5), E_NOTIMPL);
    EXPECT_THAT(Run([&] { return CallSlot(output, 7, 3); }), ElementsAre("CloseTab(3)"));
    EXPECT_THAT(Run([&] { return CallSlot(output, 8, 3); }), ElementsAre("ActivateTab(3)"));

    void* status = bar;
    EXPECT_EQ(CallSlot(status, 4), E_NOTIMPL);
    EXPECT_THAT(Run([&] { return CallSlot(status, 6); }), ElementsAre("ClearProgress"));
    EXPECT_THAT(Run([&] { return CallSlot(status, 7); }), ElementsAre("StepProgress"));
    EXPECT_THAT(Run([&] { return CallSlot(status, 8); }), ElementsAre("StopProgress"));

    void* settings = static_cast<IKorvanSettingsService*>(&host.settings);
    // The host logs the call even when it refuses the null provider, so the log identifies the
    // slot and the result is checked apart from it.
    EXPECT_THAT(Run([&] { return CallSlot(settings, 4, nullptr); }, S_FALSE),
                ElementsAre("UnregisterProvider"));
    EXPECT_THAT(Run([&] { return CallSlot(settings, 5, nullptr); }, E_FAIL),
                ElementsAre("QueryProvider"));
    EXPECT_EQ(CallSlot(settings, 6), E_NOTIMPL);
    EXPECT_THAT(Run([&] { return CallSlot(settings, 7, nullptr, 0); }, E_INVALIDARG),
                ElementsAre("ShowSettings(0)"));

    // The image offers more than one interface, each with a method table. Casting to
    // IKorvanEventSource first picks the right one; the object's own address as void* might lead
    // to the table of another.
    void* events = static_cast<IKorvanEventSource*>(host.Image(kEepromMemory));
    EXPECT_THAT(Run([&] { return CallSlot(events, 4, nullptr, 2); }, E_INVALIDARG),
                ElementsAre("Unadvise(8,2)"));
    EXPECT_THAT(Run([&] { return CallSlot(events, 5, nullptr); }),
                ElementsAre("NotifyChanged(8)"));
}

TEST_F(HostSlots, ObjectsHandedToCallbacks) {
    knqp::HostMenu menu;
    menu.Observe(&host.log);
    void* menuTable = static_cast<IKorvanMenu*>(&menu);
    EXPECT_EQ(CallSlot(menuTable, 4), E_NOTIMPL);
    // The host has no item 9 to remove.
    EXPECT_THAT(Run([&] { return CallSlot(menuTable, 5, 9); }, E_INVALIDARG),
                ElementsAre("RemoveItem(9)"));

    // The same menu object through its second interface, where slot 5 is not RemoveItem but a
    // method that answers E_NOTIMPL.
    void* commandState = static_cast<IKorvanCommandState*>(&menu);
    for (int slot = 3; slot <= 6; ++slot) EXPECT_EQ(CallSlot(commandState, slot), E_NOTIMPL);
    EXPECT_THAT(Run([&] { return CallSlot(commandState, 7, 106, 1); }),
                ElementsAre("SetCommandState(106,1)"));

    knqp::HostToolbar toolbar;
    toolbar.Observe(&host.log);
    void* table = static_cast<IKorvanToolbar*>(&toolbar);
    // The host has no button 104 yet.
    EXPECT_THAT(Run([&] { return CallSlot(table, 5, 104); }, E_INVALIDARG),
                ElementsAre("RemoveButton(104)"));
    for (int slot = 6; slot <= 8; ++slot) EXPECT_EQ(CallSlot(table, slot), E_NOTIMPL);
    // Button 104 is still unknown, so the state is refused, but the log shows that both arguments
    // arrived in order.
    EXPECT_THAT(Run([&] { return CallSlot(table, 9, 104, 1); }, E_INVALIDARG),
                ElementsAre("SetButtonState(104,1)"));
}

// Asks the built module's object for one interface after another and calls through each table. No
// host is set and Initialize is not called, so the methods used here have to work without them.
TEST(PluginSlots, TablesOfTheLoadedObject) {
    LoadedModule module;
    ASSERT_NE(module.handle, nullptr) << ::dlerror();
    auto* object = static_cast<IUnknown*>(module.Create(IID_IUnknown));
    ASSERT_NE(object, nullptr);
    // The reference is given back at once and the pointer is used afterwards. That holds because
    // `object` keeps its own reference, and it lets the Release at the end reach zero.
    const auto table = [&](REFIID iid) {
        void* result = nullptr;
        object->QueryInterface(iid, &result);
        static_cast<IUnknown*>(result)->Release();
        return result;
    };

    EXPECT_EQ(CallSlot(table(IID_ISupportErrorInfo), 3, &IID_IBootLoaderIntef), S_OK);
    EXPECT_EQ(CallSlot(table(IID_ISupportErrorInfo), 3, &IID_IKorvanToolPlugin), S_FALSE);
    EXPECT_EQ(CallSlot(table(IID_IKorvanToolPlugin), 7), S_OK);  // Ping
    OLECHAR* name = nullptr;
    EXPECT_EQ(CallSlot(table(IID_IKorvanToolPlugin), 3, &name), S_OK);
    EXPECT_EQ(Narrow(name), "Vantrel Quick Programmer Beta");
    // The returned name belongs to the caller, so it is freed here, after the comparison has read
    // it.
    CoTaskMemFree(name);
    EXPECT_EQ(CallSlot(table(IID_IKorvanProgrammer), 3, 0), E_NOTIMPL);
    EXPECT_EQ(CallSlot(table(IID_IKorvanProgrammer), 4, 0, 0), S_OK);
    EXPECT_EQ(CallSlot(table(IID_IKorvanToolExtension), 3, 0), E_NOTIMPL);
    EXPECT_EQ(CallSlot(table(IID_IKorvanToolExtension), 4, 0), E_NOTIMPL);
    EXPECT_EQ(CallSlot(table(IID_IKorvanMemorySink), 3, 0, 0, 0), S_OK);
    EXPECT_EQ(CallSlot(table(IID_IKorvanToolbarProvider), 6, 0, 0), S_OK);

    // No IdeHost exists in this test, so the menu gets a log of its own, declared first so that it
    // outlives the menu.
    CallLog log;
    knqp::HostMenu menu;
    menu.Observe(&log);
    EXPECT_EQ(CallSlot(table(IID_IKorvanMenuProvider), 3, static_cast<IKorvanMenu*>(&menu)), S_OK);
    EXPECT_EQ(log.Matching("AddItem").size(), 9u);
    log.Clear();
    EXPECT_EQ(CallSlot(table(IID_IKorvanMenuProvider), 4, static_cast<IKorvanMenu*>(&menu)), S_OK);
    EXPECT_EQ(log.Matching("RemoveItem").size(), 9u);
    log.Clear();
    // Not initialised, nothing runs: Enable is usable.
    CallSlot(table(IID_IKorvanMenuProvider), 6, static_cast<IKorvanCommandState*>(&menu), 101);
    EXPECT_THAT(log.Matching("SetCommandState"), ElementsAre("SetCommandState(101,0)"));
    EXPECT_EQ(object->Release(), 0u);
}

}  // namespace
}  // namespace testhost
