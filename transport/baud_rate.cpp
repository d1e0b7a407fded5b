#include "transport/baud_rate.h"

#include <atomic>

namespace {
// Not saved anywhere: every load of the plug-in starts again at 9600.
std::atomic<std::int32_t> rate{9600};
}  // namespace

std::int32_t LineBaudRate() { return rate.load(); }

void SetLineBaudRate(std::int32_t value) { rate.store(value); }
