// A baud rate outside the termios table, where the system offers such rates.
#pragma once

#include <cstdint>

// Sets both speeds of the port `fd` to `baud`, keeping its other settings. False when the
// system or the driver has no custom rates.
bool SetCustomSpeed(int fd, std::int32_t baud);
