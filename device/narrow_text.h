// The narrow character set of the plug-in: the system code page on Windows, UTF-8 elsewhere.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com.h"

std::string NarrowFromWide(const OLECHAR* wide);
// Length of the longest prefix of at most `limit` bytes that ends on a character boundary.
std::size_t NarrowCutLength(const std::string& text, std::size_t limit);
