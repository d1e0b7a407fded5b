/*
 * Builds the critical section inside the lock's own bytes, so it needs no separate allocation; a
 * thread that acquires it twice must release it twice.
 */
#include "platform/lock.h"

#include <windows.h>

#include <new>

namespace platform {
namespace {

static_assert(sizeof(CRITICAL_SECTION) <= Lock::kStorageSize &&
                  alignof(CRITICAL_SECTION) <= Lock::kStorageAlignment,
              "Lock's storage must hold a critical section");

CRITICAL_SECTION* Held(unsigned char* storage) {
    // launder is needed to reach the object that placement new made in these bytes.
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

Lock::Lock() { ::InitializeCriticalSection(new (storage) CRITICAL_SECTION); }
Lock::~Lock() { ::DeleteCriticalSection(Held(storage)); }
void Lock::Acquire() { ::EnterCriticalSection(Held(storage)); }
void Lock::Release() { ::LeaveCriticalSection(Held(storage)); }

}  // namespace platform
