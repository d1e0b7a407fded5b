// Texts cross the interfaces in UTF-16; knqp works in UTF-8.
#pragma once

#include <string>

#include "platform/com.h"

namespace knqp {

std::string ToUtf8(const OLECHAR* text);  // null gives an empty text
std::u16string ToUtf16(const std::string& text);
// A CoTaskMemAlloc'ed copy for the receiver to free; null when out of memory.
OLECHAR* AllocTaskText(const std::string& text);

}  // namespace knqp
