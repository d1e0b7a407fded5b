#include "platform/thread.h"

#include <pthread.h>

#include <new>

namespace platform {
namespace {

struct Start {
    ThreadEntry entry;
    void* argument;
};

void* Trampoline(void* raw) {
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.entry(start.argument);
    return nullptr;
}

}  // namespace

bool StartThread(ThreadEntry entry, void* argument) {
    auto* start = new (std::nothrow) Start{entry, argument};
    if (start == nullptr) return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, Trampoline, start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete start;
        return false;
    }
    return true;
}

}  // namespace platform
