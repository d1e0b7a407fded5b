#include "plugin/registration.h"

// No system-wide class registry exists here: a host loads the plug-in by its path.
STDAPI DllRegisterServer() {
    return E_NOTIMPL;
}
STDAPI DllUnregisterServer() {
    return E_NOTIMPL;
}
