#include "platform/thread.h"

#include <process.h>

#include <cstdint>

namespace platform {

bool StartThread(ThreadEntry entry, void* argument) {
    return _beginthread(entry, 0, argument) != static_cast<std::uintptr_t>(-1);
}

}  // namespace platform
