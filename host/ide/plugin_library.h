// Loads the plug-in by its full path, never by a bare name from a search path: beside the knqp
// executable (the build tree, or a portable copy), else, on POSIX, in the install's library
// directory. Loading is per system (host/posix/, host/win32/); the object is made here.
#pragma once

#include <string>
#include <vector>

#include "hostapi/plugin_interfaces.h"

namespace knqp {

class PluginLibrary {
public:
    // The places tried, in order.
    static std::vector<std::string> Candidates();
    // Loads the first candidate that exists; false with a message naming what was tried.
    bool Load(std::string* error);
    // A new plug-in object through DllGetClassObject and its class factory.
    IKorvanToolPlugin* CreatePlugin(std::string* error);
    const std::string& Path() const { return path_; }

private:
    // The loaded module's export `name`, or null.
    void* Symbol(const char* name) const;

    std::string path_;
    void* handle_ = nullptr;  // never closed: a finished worker thread may still be leaving it
};

// The directory of the running executable, without a trailing separator.
std::string ExecutableDirectory();

}  // namespace knqp
