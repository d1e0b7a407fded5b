// The process-wide baud rate used by every Open; 9600 at load, set by the Communications page.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<std::int32_t> baudRate;
