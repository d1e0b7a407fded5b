// A wait of the transport's own (the reset sequence's), one backend per system: it ends early
// when the host's stop signal comes, so that a stop is as quick there as on the line.
#pragma once

#include <cstdint>

// Sleeps `ms`; false when the stop signal came first.
bool PauseUnlessStopped(std::uint32_t ms);
