/*
 * Turns the plug-in module into a plug-in object by the usual COM route: exported entry point,
 * class factory, instance. Each failure fills error and returns null; on success the caller owns
 * the one reference returned.
 */
#include "host/ide/plugin_library.h"

#include <cstdio>

#include "hostapi/bootloader_intef.h"

namespace knqp {
namespace {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Shows a result in the customary form, E_FAIL as 0x80004005 for instance.
std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace

IKorvanToolPlugin* PluginLibrary::CreatePlugin(std::string* error) {
    auto entry = reinterpret_cast<GetClassObject>(Symbol("DllGetClassObject"));
    if (!entry) {
        *error = path_ + " has no DllGetClassObject: it is not the plug-in";
        return nullptr;
    }
    IClassFactory* factory = nullptr;
    HRESULT result =
        entry(CLSID_BootLoaderIntef, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // A success code with a null pointer is treated as a failure too.
    if (FAILED(result) || !factory) {
        *error = path_ + ": DllGetClassObject failed (" + Hex(result) + ")";
        return nullptr;
    }
    IKorvanToolPlugin* plugin = nullptr;
    result =
        factory->CreateInstance(nullptr, IID_IKorvanToolPlugin, reinterpret_cast<void**>(&plugin));
    // Released before the result is tested, so both outcomes give the factory back; the plug-in
    // object has its own reference.
    factory->Release();
    if (FAILED(result) || !plugin) {
        *error = path_ + ": the class factory made no plug-in object (" + Hex(result) + ")";
        return nullptr;
    }
    return plugin;
}

}  // namespace knqp
