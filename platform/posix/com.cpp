/*
 * Task memory is plain malloc memory here, released with free.
 */
#include "platform/com.h"

#include <cstdlib>

extern "C" void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size); }
extern "C" void CoTaskMemFree(void* block) { std::free(block); }
