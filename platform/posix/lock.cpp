/*
 * Keeps a std::mutex in Lock's raw bytes: the constructor builds it in place and the destructor
 * ends it explicitly. It is not recursive, so a thread must not acquire a Lock it already holds.
 */
#include "platform/lock.h"

#include <mutex>
#include <new>

namespace platform {
namespace {

static_assert(sizeof(std::mutex) <= Lock::kStorageSize &&
                  alignof(std::mutex) <= Lock::kStorageAlignment,
              "Lock's storage must hold a std::mutex");

std::mutex& Held(unsigned char* storage) {
    return *std::launder(reinterpret_cast<std::mutex*>(storage));
}

}  // namespace

Lock::Lock() { new (storage) std::mutex(); }
Lock::~Lock() { Held(storage).~mutex(); }
void Lock::Acquire() { Held(storage).lock(); }
void Lock::Release() { Held(storage).unlock(); }

}  // namespace platform
