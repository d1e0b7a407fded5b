/*
 * Looks for the plug-in beside the executable and then in the install library directory, and opens
 * the first file that exists. Load must succeed before Symbol can return anything but null.
 */
#include "host/ide/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KNQP_INSTALL_LIBDIR
#define KNQP_INSTALL_LIBDIR "lib"
#endif

namespace knqp {
namespace {

constexpr const char* kPluginFile = "libKNBootloader.so";

}  // namespace

std::string ExecutableDirectory() {
    std::string path(4096, '\0');
    // readlink writes no terminator; the returned length sets the string's size below.
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return ".";
    path.resize(static_cast<std::size_t>(length));
    auto slash = path.rfind('/');
    // "/usr/bin/knqp" gives "/usr/bin", and "/knqp" gives "/" rather than an empty string.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::vector<std::string> PluginLibrary::Candidates() {
    std::string dir = ExecutableDirectory();
    std::string libdir = KNQP_INSTALL_LIBDIR;
    std::vector<std::string> places{dir + "/" + kPluginFile};
    // An absolute directory is used as it stands; "lib" with the executable in /usr/bin gives
    // /usr/bin/../lib/knqp/.
    if (!libdir.empty() && libdir[0] == '/') {
        places.push_back(libdir + "/knqp/" + kPluginFile);
    } else {
        places.push_back(dir + "/../" + libdir + "/knqp/" + kPluginFile);
    }
    return places;
}

bool PluginLibrary::Load(std::string* error) {
    std::vector<std::string> places = Candidates();
    for (const std::string& place : places) {
        struct stat info {};
        if (stat(place.c_str(), &info) != 0) continue;
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call. A file that
        // exists but cannot be loaded ends the search, so its error is reported.
        handle_ = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = dlerror();
            *error = "cannot load the plug-in " + place + ": " + (why ? why : "unknown error");
            return false;
        }
        path_ = place;
        return true;
    }
    std::string tried;
    for (const std::string& place : places) tried += "\n  " + place;
    *error = std::string("the plug-in ") + kPluginFile + " is missing; looked for it at:" + tried +
             "\nBuild it (target KNBootloader) or reinstall knqp.";
    return false;
}

void* PluginLibrary::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace knqp
