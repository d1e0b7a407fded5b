// The baud rates a host offers for the port, in the order of the Communications page's list.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kBaudRates[] = {4800, 9600, 19200, 56000, 57600};
