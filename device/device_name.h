// The host names devices in UTF-16; the plug-in keeps them in the narrow character set.
#pragma once

#include <cstddef>

#include "platform/com.h"

// Writes `wide` (terminated) into `narrow` in the narrow character set (the system code page on
// Windows, UTF-8 elsewhere), cut to `size` - 1 bytes without splitting a character, terminated.
void CopyNarrowName(const OLECHAR* wide, char* narrow, std::size_t size);
