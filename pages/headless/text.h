// Texts between the host (UTF-16) and the pages (narrow). Page texts are plain ASCII; a typed
// character outside Latin-1 cannot be part of an address and becomes '?'.
#pragma once

#include <string>

#include "platform/com.h"

namespace pages {

std::string NarrowText(const OLECHAR* text);
// CoTaskMemAlloc'ed copy for the host to free; null when the allocation fails.
OLECHAR* AllocWideText(const std::string& text);

}  // namespace pages
