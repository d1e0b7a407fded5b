// The host's stop event (KNBOOT_STOP_EVENT), or null: once it is set, nothing more is sent or
// received, so that the operation ends as on a dead line.
#pragma once

#include <windows.h>

HANDLE StopEvent();
bool Stopped();
