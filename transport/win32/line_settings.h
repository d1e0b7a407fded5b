// The settings a serial port gets at Open, from those it reported: kept apart from the port so
// that what the protocol relies on can be checked without one.
#pragma once

#include <windows.h>

// Binary 8N1 at `baud`, every byte value kept as data, no flow control, no stop on a line error,
// the modem lines inactive.
void ApplyLineSettings(DCB& dcb, DWORD baud);
// A read returns at once with a waiting byte, else with the first to arrive, else after
// `readTimeout` with nothing; a write ends within its bytes' line time and `readTimeout`.
void ApplyTimeouts(COMMTIMEOUTS& timeouts, DWORD readTimeout, DWORD baud);
