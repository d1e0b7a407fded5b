// The process-wide baud rate used by every Open and assumed by the engine's answer deadlines;
// 9600 at load, set by the Communications page. Read and written from any thread.
#pragma once

#include <cstdint>

std::int32_t LineBaudRate();
void SetLineBaudRate(std::int32_t rate);
