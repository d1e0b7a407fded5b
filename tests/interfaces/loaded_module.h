// The built plug-in module, copied into a directory of its own (so that its settings file is the
// test's) and loaded as a host loads it.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "hostapi/bootloader_intef.h"
#include "platform/com.h"

namespace testhost {

// The exports as a C caller sees them.
using GetClassObject = HRESULT(STDAPICALLTYPE*)(const CLSID*, const IID*, void**);
using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// `object` as `Interface`, with a reference of its own; null when it is not offered.
template <typename Interface>
Interface* Query(IUnknown* object, REFIID iid) {
    void* result = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(iid, &result))) return nullptr;
    return static_cast<Interface*>(result);
}

class LoadedModule {
public:
    LoadedModule() {
        char name[] = "/tmp/knmodule-XXXXXX";
        directory = ::mkdtemp(name);
        path = directory + "/libKNBootloader.so";
        std::filesystem::copy_file(KN_PLUGIN_MODULE, path);
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~LoadedModule() {
        if (handle != nullptr) ::dlclose(handle);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    template <typename Function>
    Function Export(const char* name) {
        return reinterpret_cast<Function>(::dlsym(handle, name));
    }

    // A new object of the module's class, as `iid`; null on failure.
    void* Create(REFIID iid) {
        void* factory = nullptr;
        if (FAILED(Export<GetClassObject>("DllGetClassObject")(&CLSID_BootLoaderIntef,
                                                                &IID_IClassFactory, &factory))) {
            return nullptr;
        }
        void* object = nullptr;
        static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, iid, &object);
        return object;
    }

    std::string directory, path;
    void* handle = nullptr;
};

}  // namespace testhost
