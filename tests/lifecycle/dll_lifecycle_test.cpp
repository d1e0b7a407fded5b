// The built DLL as a Windows host loads it: an operation started, Shutdown, and the DLL freed at
// once, round after round; and a host that lets go of the object without Shutdown. The port is
// the USB choice, which has no line here, so every operation ends quickly on the worker thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "hostapi/korvan.h"
#include "tests/interfaces/source_device.h"
#include "tests/support/ide_host.h"

namespace {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

template <typename Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

template <typename Interface>
Interface* Query(IUnknown* object, REFIID iid) {
    void* result = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(iid, &result))) return nullptr;
    return static_cast<Interface*>(result);
}

// A private copy of the DLL beside a settings file that selects the USB choice.
std::string PrivateCopy() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    const std::string directory = std::string(base) + "kn-dll-lifecycle-" +
                                  std::to_string(GetCurrentProcessId());
    CreateDirectoryA(directory.c_str(), nullptr);
    const std::string path = directory + "\\KNBootloader.dll";
    CopyFileA(KN_DLL_PATH, path.c_str(), FALSE);
    if (std::FILE* file = std::fopen((directory + "\\KNBootLdrport.txt").c_str(), "w")) {
        std::fputs("4", file);
        std::fclose(file);
    }
    return path;
}

// Dispatches the thread's messages (the plug-in's timer among them) until `done` or `limit`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    return true;
}

class DllLifecycle : public ::testing::Test {
  protected:
    DllLifecycle()
        : path(PrivateCopy()),
          host(testhost::SourceDevice()) {}

    // Loads the DLL and starts an object of it with an operation running.
    IKorvanToolPlugin* StartWithAnOperation() {
        module = LoadLibraryA(path.c_str());
        if (module == nullptr) return nullptr;
        auto getClassObject = Export<GetClassObject>(module, "DllGetClassObject");
        IClassFactory* factory = nullptr;
        if (getClassObject == nullptr ||
            FAILED(getClassObject(CLSID_BootLoaderIntef, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory)))) {
            return nullptr;
        }
        IKorvanToolPlugin* plugin = nullptr;
        factory->CreateInstance(nullptr, IID_IKorvanToolPlugin, reinterpret_cast<void**>(&plugin));
        factory->Release();
        if (plugin == nullptr || FAILED(plugin->SetHost(host.Interface())) ||
            FAILED(plugin->Initialize(0))) {
            return nullptr;
        }
        IKorvanProgrammer* programmer = Query<IKorvanProgrammer>(plugin, IID_IKorvanProgrammer);
        if (programmer == nullptr) return nullptr;
        programmer->Enable();
        programmer->Release();
        return plugin;
    }

    void ExpectReferencesBack() {
        EXPECT_EQ(host.References(), 0u);
        EXPECT_EQ(host.outputWindow.Held(), 0u);
        EXPECT_EQ(host.statusBar.Held(), 0u);
        EXPECT_EQ(host.Image(kProgramMemory)->Held(), 0u);
    }

    std::string path;
    testhost::IdeHost host;
    HMODULE module = nullptr;
};

TEST_F(DllLifecycle, FreeingTheDllRightAfterShutdownDuringAnOperationIsSafe) {
    for (int round = 0; round < 25; ++round) {
        IKorvanToolPlugin* plugin = StartWithAnOperation();
        ASSERT_NE(plugin, nullptr) << round;
        ASSERT_EQ(plugin->Shutdown(), S_OK);
        ASSERT_EQ(plugin->Release(), 0u) << round;
        auto canUnload = Export<CanUnloadNow>(module, "DllCanUnloadNow");
        ASSERT_EQ(canUnload(), S_OK) << round;
        ASSERT_TRUE(FreeLibrary(module));
        ExpectReferencesBack();
    }
}

TEST_F(DllLifecycle, ReleasingWithoutShutdownKeepsTheDllUntilTheWorkerHasEnded) {
    IKorvanToolPlugin* plugin = StartWithAnOperation();
    ASSERT_NE(plugin, nullptr);
    plugin->Release();
    auto canUnload = Export<CanUnloadNow>(module, "DllCanUnloadNow");
    ASSERT_TRUE(PumpUntil([&] { return canUnload() == S_OK; }, std::chrono::seconds(10)));
    ASSERT_TRUE(FreeLibrary(module));
    ExpectReferencesBack();
}

}  // namespace
