#include "transport/baud_rate.h"

// Not saved anywhere: every load of the plug-in starts again at 9600.
std::atomic<std::int32_t> baudRate{9600};
