// Line settings with the speed of a baud-rate number on a termios port.
#pragma once

#include <termios.h>

#include <cstdint>

// Writes `settings` to the port `fd` at `baud`. A standard rate is set directly; any other (the
// 56000 of the Communications page) goes to the driver as a custom rate, which it rounds to what
// its clock gives, as the Windows driver does. Where the system has no custom rates the nearest
// standard rate within 3 % is used. False when the port refuses the settings or the rate.
bool ApplyLineSettings(int fd, termios& settings, std::int32_t baud);
